// Drives the built page in headless Chromium through its main states against a fake shell,
// checks what a user would see, and saves a screenshot of each state.
// Usage: node test/browser/pageCheck.mjs [dist-dir [screenshot-dir]]   (after a build; dist-dir
// defaults to ui/dist of `npm run build`, which CMake's builds leave alone)
import { mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { makeFixtures } from "./fixtures.mjs";
import { startServer } from "./staticServer.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, "../..");
const distDir = resolve(process.argv[2] ?? join(uiDir, "dist"));
const shotDir = resolve(process.argv[3] ?? join(uiDir, "test-results", "screenshots"));
const mediaDir = join(tmpdir(), "kestrova-page-check-media");
const fakeShell = readFileSync(join(here, "fakeShell.js"), "utf8");

let passed = 0;
let failed = 0;
function check(condition, what) {
  if (condition) passed += 1;
  else {
    failed += 1;
    console.error(`FAIL: ${what}`);
  }
}

// Still pictures, so that the same page always gives the same screenshot (they are compared to
// see that a change of styles changed nothing): every video is held at 1 s while the picture is
// taken, and animations are stopped. Videos that were playing play on afterwards.
async function holdVideos(page) {
  return page.evaluate(async () => {
    const videos = [...document.querySelectorAll("video")];
    const playing = videos.map((video) => !video.paused);
    const seeked = (video) =>
      new Promise((resolve) => {
        video.addEventListener("seeked", resolve, { once: true });
        setTimeout(resolve, 3000);
      });
    await Promise.all(
      videos.map((video) => {
        video.pause();
        const done = seeked(video);
        video.currentTime = 1;
        return done;
      }),
    );
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return playing;
  });
}

async function resumeVideos(page, playing) {
  await page.evaluate((wasPlaying) => {
    document.querySelectorAll("video").forEach((video, i) => {
      if (wasPlaying[i]) video.play().catch(() => {});
    });
  }, playing);
}

async function shot(page, name) {
  await page.waitForTimeout(350); // let the 300 ms bar easing and the fades settle
  const playing = await holdVideos(page);
  await page.screenshot({ path: join(shotDir, `${name}.png`), animations: "disabled" });
  await resumeVideos(page, playing);
  console.log(`screenshot ${name}.png`);
}

const visible = (page, text) => page.getByText(text, { exact: true }).first().isVisible();

async function openPage(browser, origin, platform, config = {}) {
  const context = await browser.newContext({ viewport: { width: 1240, height: 840 } });
  await context.addInitScript(`window.__FAKE_SHELL_CONFIG__ = ${JSON.stringify({ platform, ...config })};\n${fakeShell}`);
  const page = await context.newPage();
  page.on("pageerror", (error) => check(false, `page error: ${error.message}`));
  await page.goto(`${origin}/index.html`);
  await page.getByText("Restoration Presets").waitFor();
  const paint = await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null);
  console.log(`bench first contentful paint (${platform}): ${paint === null ? "n/a" : `${Math.round(paint)} ms`} after navigation start`);
  return { context, page };
}

const calls = (page, cmd) => page.evaluate((name) => window.__fakeShell.calls.filter((c) => c.cmd === name).map((c) => c.args), cmd);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
const settle = (page, how, cmd, value) => page.evaluate(([h, c, v]) => window.__fakeShell[h](c, v), [how, cmd, value]);

/** Frame pacing over two seconds, optionally while progress events arrive 50 times a second. */
async function measureFrames(page, withEvents) {
  return page.evaluate(async (emitting) => {
    const deltas = [];
    let running = true;
    let last = 0;
    const tick = (t) => {
      if (last) deltas.push(t - last);
      last = t;
      if (running) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    let sent = 0;
    const timer = emitting
      ? setInterval(() => {
          sent += 1;
          window.__fakeShell.emit("render-progress", { stage: "AI upscaling frames...", percent: sent % 100, current_frame: sent, total_frames: 1000, fps: 9.5, eta_seconds: 40, reused_frames: 0 });
        }, 20)
      : null;
    await new Promise((resolve) => setTimeout(resolve, 2000));
    if (timer) clearInterval(timer);
    running = false;
    const sorted = [...deltas].sort((a, b) => a - b);
    const typical = sorted[Math.floor(sorted.length / 2)];
    return { frames: deltas.length, dropped: deltas.filter((d) => d > typical * 1.5).length, worst: Math.round(Math.max(...deltas)), sent };
  }, withEvents);
}

async function waitForPlayback(page, testId) {
  await page.waitForFunction((id) => {
    const v = document.querySelector(`[data-testid="${id}"]`);
    return v && v.readyState >= 2 && v.videoWidth > 0;
  }, testId, { timeout: 30000 });
}

async function linuxWorkflow(browser, origin) {
  const { context, page } = await openPage(browser, origin, "linux");

  check(await visible(page, "or click to browse your files"), "empty state names the file browser neutrally on Linux");
  check(await visible(page, "Try with sample video"), "sample button shown");
  await shot(page, "01-empty");

  await page.getByText("Try with sample video").click();
  await page.getByText("family_vhs_1994.mp4").waitFor();
  await waitForPlayback(page, "source-player");
  check(await visible(page, "640×480 • 24.0 FPS"), "source facts line");
  check(await visible(page, "Start Upscale (2×)"), "start button label");
  check((await calls(page, "probe_video"))[0]?.path === "/fixtures/demo_sample.mp4", "sample probed at the shell's path");
  await page.evaluate(() => {
    const v = document.querySelector('[data-testid="source-player"]');
    v.pause();
    v.currentTime = 2.4;
  });
  await page.keyboard.press("Space"); // pauses: the app state follows the key
  await shot(page, "02-ready");

  await page.getByRole("button", { name: /^4× \(/ }).click();
  await page.getByRole("button", { name: /Old Phone/ }).click();
  await page.getByText("4× Upscale on Low-Res Source").waitFor();
  await shot(page, "03-advisory-4x");
  await page.getByText("Switch to 2× (Recommended)").click();
  check(await visible(page, "Start Upscale (2×)"), "advisory confirm sets 2×");
  await page.getByRole("button", { name: /VHS & Home Video/ }).click();

  await page.getByText("3s Quick Preview").click();
  await page.getByText("Rendering 3s Preview").waitFor();
  check(await visible(page, "Running AI restoration on AMD Ryzen 7 5800X..."), "busy overlay names the processor");
  await emit(page, "render-progress", { stage: "AI upscaling frames (Real-ESRGAN)...", percent: 42.6, current_frame: 31, total_frames: 72, fps: 12.34, eta_seconds: 61, reused_frames: 0 });
  await page.getByText("43%").waitFor();
  check(await visible(page, "12.3 FPS"), "speed tile");
  check(await visible(page, "01:01"), "ETA tile");
  await shot(page, "04-preview-running");

  await settle(page, "resolve", "render_preview", { original_path: "/tmp/k/original_3s.mp4", enhanced_path: "/tmp/k/enhanced_3s.mp4", duration: 3, output_width: 1280, output_height: 960 });
  await page.getByText("Before / After Comparison").waitFor();
  await waitForPlayback(page, "original-player");
  await waitForPlayback(page, "enhanced-player");
  check(await visible(page, "AI Restored (1280×960)"), "enhanced corner label");
  check(await visible(page, "Start Full Upscale (2×)"), "comparison start button");
  const stage = await page.getByTestId("comparison-stage").boundingBox();
  const handle = await page.getByTestId("divider-handle").boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(stage.x + stage.width * 0.35, stage.y + 40, { steps: 5 });
  await page.mouse.up();
  const clip = await page.getByTestId("enhanced-layer").evaluate((el) => el.style.clipPath);
  check(clip === "inset(0px 0px 0px 35%)" || clip === "inset(0 0 0 35%)", `divider drag moves the clip edge (got ${clip})`);
  await shot(page, "05-preview-comparison");

  const quiet = await measureFrames(page, false);
  const busy = await measureFrames(page, true);
  console.log(`bench comparison frames, no events: ${quiet.frames} frames, ${quiet.dropped} late (worst ${quiet.worst} ms)`);
  console.log(`bench comparison frames, ${busy.sent} progress events in 2 s: ${busy.frames} frames, ${busy.dropped} late (worst ${busy.worst} ms)`);

  await page.getByRole("button", { name: "2×", exact: true }).click();
  await shot(page, "06-comparison-zoom-2x");

  await page.getByText("Start Full Upscale (2×)").click();
  await page.getByText("Upscaling Video").waitFor();
  check((await calls(page, "upscale_video"))[0]?.outputPath === "", "no export folder: outputPath is empty");
  await emit(page, "render-progress", { stage: "AI upscaling frames (Real-ESRGAN)...", percent: 67.2, current_frame: 129, total_frames: 192, fps: 8.1, eta_seconds: 8, reused_frames: 0 });
  await page.getByText("67%").waitFor();
  await shot(page, "07-render-running");

  const savedPath = "/home/ana/Videos/Restored/Family tapes 1994 \u2013 summer holidays at the lake with grandma/family_vhs_1994_2x.mp4";
  await settle(page, "resolve", "upscale_video", savedPath);
  await page.getByText("Upscale Complete").waitFor();
  check(await visible(page, "Show in Folder"), "reveal button says Folder on Linux");
  const shown = await page.locator(".saved-box__path").evaluate((node) => ({ text: node.textContent, full: node.getAttribute("data-tooltip") }));
  check(shown.full === savedPath && shown.text.includes("\u2026") && shown.text.endsWith("/family_vhs_1994_2x.mp4"), `saved path shortened in the middle (${shown.text})`);
  await shot(page, "08-render-done");

  await page.evaluate(() => window.__fakeShell.failNext("show_in_finder", "Failed to open finder: no file manager answered (the folder opener exited with status 3)"));
  await page.getByRole("dialog").getByRole("button", { name: "Show in Folder" }).click();
  await page.getByText("Show in Folder Did Not Work").waitFor();
  check(await page.evaluate(() => document.activeElement?.textContent?.includes("Copy path")), "Copy path has the focus");
  await shot(page, "08b-reveal-failed");
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "Compare Before & After" }).click();
  await page.getByText("Full Video AI Restored").waitFor();
  await waitForPlayback(page, "enhanced-player");
  check(await visible(page, "Upscale This Video Further"), "full comparison offers a further upscale");
  await shot(page, "09-full-comparison");

  await page.getByText("Exit Comparison").click();
  await page.getByText("3s Quick Preview").click();
  await page.getByText("Rendering 3s Preview").waitFor();
  await settle(page, "reject", "render_preview", "ffmpeg failed: Invalid data found when processing input");
  await page.getByText("Preview Failed").waitFor();
  check(await visible(page, "ffmpeg failed: Invalid data found when processing input"), "failure text shown unchanged");
  check(await page.evaluate(() => document.activeElement?.textContent === "Close"), "focus moved into the failure dialog");
  await shot(page, "10-failed");
  await page.keyboard.press("Escape");
  check(!(await visible(page, "Preview Failed")), "Escape closes the failure");

  // A file ffprobe cannot read is not loaded: the page says why and keeps the video it had.
  await emit(page, "shell.drag-drop", { type: "drop", paths: ["/fixtures/notes-broken.mp4"], position: { x: 400, y: 300 } });
  await page.getByText("Can\u2019t Open \u201cnotes-broken.mp4\u201d").waitFor();
  check(await visible(page, "ffprobe could not read it as a video: it is damaged, or it is not a video file."), "load failure reason");
  check(await visible(page, "family_vhs_1994.mp4"), "the video loaded before stays");
  await shot(page, "13-load-failed");
  await page.keyboard.press("Escape");

  // Keyboard: focus rings show on what Tab reaches.
  await page.evaluate(() => document.querySelector(".preset-card")?.focus());
  await page.keyboard.press("Tab");
  const ring = await page.evaluate(() => ({ style: getComputedStyle(document.activeElement).outlineStyle, what: document.activeElement.outerHTML.slice(0, 120) }));
  check(ring.style !== "none", `a focused control shows a ring (got ${ring.style} on ${ring.what})`);
  await shot(page, "14-focus-ring");

  // Tooltips stay inside the window, also for the control at its right edge.
  const remove = await page.getByRole("button", { name: "Remove video" }).boundingBox();
  await page.mouse.move(remove.x + remove.width / 2, remove.y + remove.height / 2);
  await page.getByTestId("tooltip").waitFor();
  await page.waitForTimeout(100);
  const tip = await page.getByTestId("tooltip").boundingBox();
  check(tip.x >= 0 && tip.x + tip.width <= 1240 && tip.y >= 0 && tip.y + tip.height <= 840, `tooltip inside the window (${JSON.stringify(tip)})`);
  await shot(page, "15-tooltip-at-edge");
  await page.mouse.move(600, 400);

  await page.getByRole("button", { name: /Old Phone/ }).click();
  await emit(page, "shell.drag-drop", { type: "drop", paths: ["/fixtures/wedding_hd.mp4"], position: { x: 400, y: 300 } });
  await page.getByText("HD Video Detected").waitFor();
  check(await visible(page, "1920×1080 Resolution"), "HD advisory subtitle");
  await shot(page, "11-advisory-hd");

  await context.close();
}

// The render queue in the sidebar, from a queue left unfinished last time.
const progressOf = (percent, fps) => ({ stage: "AI upscaling frames (Real-ESRGAN)...", percent, current_frame: Math.round(percent * 1.92), total_frames: 192, fps, eta_seconds: Math.round(((100 - percent) * 1.92) / fps), reused_frames: 0 });
const queueSettings = { preset: "vhs", scale: 2, targetFps: null, deinterlace: true, ivtc: true, reuseHeldPictures: true, exportDir: "/home/ana/Videos/Restored" };
const leftOver = {
  paused: true,
  items: [
    { id: "q-done", inputPath: "/fixtures/family_vhs_1994.mp4", state: "done", settings: queueSettings, progress: progressOf(100, 1.2), outputPath: "/home/ana/Videos/Restored/family_vhs_1994_2x.mp4" },
    { id: "q-stopped", inputPath: "/home/ana/Tapes/christmas 1996 (tape 2).avi", state: "stopped", settings: { ...queueSettings, scale: 4 }, progress: progressOf(38, 1.1), outputPath: "/home/ana/Videos/Restored/christmas 1996 (tape 2)_kestrova_vhs_4x.mp4" },
    { id: "q-failed", inputPath: "/media/usb/summer_camp.mov", state: "failed", settings: { ...queueSettings, preset: "lowres", deinterlace: false, exportDir: "" }, progress: null, error: "The video is no longer at /media/usb/summer_camp.mov." },
    { id: "q-wait-1", inputPath: "/home/ana/Tapes/birthday_1995.avi", state: "waiting", settings: queueSettings, progress: null },
    { id: "q-wait-2", inputPath: "/home/ana/Cartoons/episode_04.mkv", state: "waiting", settings: { ...queueSettings, preset: "anime", deinterlace: false }, progress: null },
  ],
};
const rowIds = (page) => page.evaluate(() => [...document.querySelectorAll("[data-testid='queue-item']")].map((row) => row.getAttribute("data-item-id")));

async function queueWorkflow(browser, origin) {
  const { context, page } = await openPage(browser, origin, "linux", { queue: leftOver });
  await page.getByText("Continue the Queue?").waitFor();
  check(await visible(page, "Continue Queue"), "start-up question offers Continue Queue");
  await shot(page, "16-queue-startup-ask");
  await page.getByRole("button", { name: "Keep Paused" }).click();
  check((await calls(page, "queue_resume")).length === 0, "Keep Paused resumes nothing");

  const summary = await page.getByTestId("queue-summary").textContent();
  check(/^1 of 4 done · 34% · paused$/.test(summary), `queue header while paused (got ${summary})`);
  check(await visible(page, "The video is no longer at /media/usb/summer_camp.mov."), "failed item shows its reason");
  check(await visible(page, "Stopped · 38% done (73 of 192 frames)"), "stopped item shows how much is done");
  await shot(page, "17-queue-paused");

  // Resume the stopped item: it renders; its progress arrives with its id.
  await page.getByTestId("queue-panel").getByRole("button", { name: "Resume" }).first().click();
  await page.getByText(/^38% · /).waitFor();
  await emit(page, "render-progress", { ...progressOf(61.5, 1.35), itemId: "q-stopped" });
  await page.getByText("61% · 1.4 FPS · 00:55 left").waitFor();
  const running = await page.getByTestId("queue-summary").textContent();
  check(/^1 of 4 done · 40% · ends about \d\d:\d\d$/.test(running), `queue header with its end time (got ${running})`);
  await shot(page, "18-queue-rendering");

  // From the keyboard: Alt+Down moves the focused item, which keeps the focus.
  await page.locator("[data-item-id='q-wait-1']").focus();
  await page.keyboard.press("Alt+ArrowDown");
  await page.waitForFunction(() => document.querySelector("[data-testid='queue-item']:nth-child(5)")?.getAttribute("data-item-id") === "q-wait-1");
  check(JSON.stringify((await calls(page, "queue_move"))[0]) === JSON.stringify({ id: "q-wait-1", index: 4 }), "Alt+Down asks to move the item one down");
  check((await page.evaluate(() => document.activeElement?.getAttribute("data-item-id"))) === "q-wait-1", "the moved item keeps the focus");
  check((await page.getByTestId("queue-announcement").textContent()) === "birthday_1995.avi moved to position 5 of 5.", "the move is announced");

  // By dragging: episode_04 goes to the top.
  const grip = await page.locator("[data-item-id='q-wait-2'] .queue-item__grip").boundingBox();
  const top = await page.locator("[data-item-id='q-done']").boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  // Held above the list's top edge, the list scrolls up to its first item.
  await page.mouse.move(grip.x + grip.width / 2, top.y + 4, { steps: 30 });
  await shot(page, "19-queue-dragging");
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector("[data-testid='queue-item']")?.getAttribute("data-item-id") === "q-wait-2");
  check(JSON.stringify(await rowIds(page)) === JSON.stringify(["q-wait-2", "q-done", "q-stopped", "q-failed", "q-wait-1"]), "dragging moves the item to the top");

  // A waiting item's settings, edited in place.
  await page.locator("[data-item-id='q-wait-1']").getByRole("button", { name: "Edit" }).click();
  await page.getByTestId("queue-editor").getByRole("button", { name: "4×" }).click();
  await page.locator("[data-item-id='q-wait-1']").getByText("VHS & Home Video · 4× · Deinterlace · To Restored").waitFor();
  await page.getByRole("button", { name: "Queue settings" }).click();
  await shot(page, "20-queue-editor-and-settings");
  await page.getByRole("button", { name: "Queue settings" }).click();

  // Several files dropped on the window join the queue, and the page says so.
  await emit(page, "shell.drag-drop", { type: "drop", paths: ["/home/ana/Tapes/tape_7.avi", "/home/ana/Tapes/tape_8.avi"], position: { x: 600, y: 300 } });
  await page.getByText("Added 2 videos to the queue.").waitFor();
  check((await calls(page, "queue_add"))[0]?.inputPaths?.length === 2, "both dropped files sent to queue_add");

  // With a video loaded, Add to Queue sits beside the start button, which waits while the queue renders.
  await page.getByText("Try with sample video").click();
  await page.getByText("Add to Queue").waitFor();
  check(await page.getByRole("button", { name: /Start Upscale/ }).isDisabled(), "whole-video render waits while the queue renders");
  await page.getByRole("button", { name: /Start Upscale/ }).hover({ force: true });
  await page.getByTestId("tooltip").waitFor();
  check((await page.getByTestId("tooltip").textContent()).startsWith("The queue is rendering"), "the waiting start button says why");
  await shot(page, "21-queue-beside-source");

  // A finished item compares as a finished render does.
  await page.locator("[data-item-id='q-done']").getByRole("button", { name: "Compare Before & After" }).click();
  await page.getByText("Full Video AI Restored").waitFor();
  await waitForPlayback(page, "enhanced-player");
  check(await visible(page, "640×480 ➔ 1280×960"), "queue result compared at its own scale");
  await shot(page, "22-queue-compare");

  await context.close();
}

async function macosWords(browser, origin) {
  const { context, page } = await openPage(browser, origin, "macos");
  check(await visible(page, "or click to browse from Finder"), "macOS keeps the Finder wording");
  await shot(page, "12-empty-macos");
  await context.close();
}

async function main() {
  mkdirSync(shotDir, { recursive: true });
  makeFixtures(mediaDir);
  const { server, origin } = await startServer(distDir, mediaDir);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
  });
  try {
    await linuxWorkflow(browser, origin);
    await queueWorkflow(browser, origin);
    await macosWords(browser, origin);
  } catch (error) {
    check(false, `workflow stopped: ${error.message}`);
  } finally {
    await browser.close();
    server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main();
