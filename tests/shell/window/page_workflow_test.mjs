// The page's whole workflow in the real window, driven through its own buttons and, where it
// matters, with real keys and pointer moves (xdotool): the sample video loads with its facts; a
// small clip named on the command line gets a quick preview with the stand-in AI runners whose
// comparison keeps both sides on one moment through pause, seek, divider, zoom and play; a full
// render ends in "Upscale Complete" with the written file, whose Show in Folder, with no file
// manager to answer, says so and offers Copy path. A file that is not a video, or no longer
// there, is refused at once and the video before stays. Escape closes the advisory, a failed
// render's dialog and the comparison; Control+O opens the file dialog; Tab reaches every control
// in order, each with a focus ring; tooltips stay inside the window and follow a new export
// folder at once. A preview's files go when the next preview replaces them, when the video is
// removed and when the program quits. Last, the comparison of a large restored side. Each state
// is saved as a screenshot in the test output folder.
//
// WebKit's GTK 4 WebDriver cannot click, so buttons are clicked either by xdotool or with
// element.click() from executed scripts; every step then waits for the page to show what it
// should.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { DesktopSession, executable, ipcReady } from "./desktop_session.mjs";
import { makeClip, makeToolFolder, saveScreenshot, tempFolder } from "./fixtures.mjs";
import { WindowInput } from "./window_input.mjs";

const renderTimeoutMs = 300000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let desktop;
let win;
let input;
let work;
let clip;
const clipFps = 12;

before(async () => {
  work = tempFolder();
  makeToolFolder(work.path);  // the working directory's "binaries": stand-in runners, system ffmpeg
  // A small clip keeps the renders short on a shared machine; the sample is loaded through its button.
  clip = makeClip(join(work.path, "clips", "family picnic.mp4"), { seconds: 3, width: 96, height: 72, fps: clipFps });
  // No file manager answers on this desktop: the folder opener says so, as xdg-open does when
  // nothing can open a folder.
  const bin = join(work.path, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "xdg-open"), "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  chmodSync(join(bin, "xdg-open"), 0o755);
  // Each stand-in frame takes a moment, so that the progress dialog can be seen while it runs.
  desktop = await DesktopSession.start({
    workingDirectory: work.path,
    extraEnv: { STANDIN_DELAY: "0.05", PATH: `${bin}:${process.env.PATH}` },
  });
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
  work?.remove();
});

// Opens a new window (closing the previous one), with the video named on the command line if any.
async function openWindow(args = [], options = {}) {
  if (win) await win.close();
  win = undefined;
  await startWindow(args, options);
}

async function startWindow(args = [], options = {}) {
  win = await desktop.openWindow(args, options);
  input = new WindowInput(desktop, win);
  await win.waitFor(ipcReady);
}

// Quits the application as a user does, with the close button among the window buttons over the
// page's top-left corner (ending the WebDriver session instead may end the program before it has
// cleaned up), or with SIGTERM as a desktop ending its session does; waits until it has ended.
async function quitApplication(how) {
  const pids = desktop.applicationPids();
  assert.ok(pids.length > 0, "the application runs");
  if (how === "close button") await desktop.xdotool("mousemove", "--window", await input.windowId(), 24, 20, "click", 1);
  else for (const pid of pids) process.kill(pid, "SIGTERM");
  await desktop.waitForApplicationExit(30000);
  await win.close().catch(() => {}); // the session's window is gone already
  win = undefined;
}

const fileNameShown = (name) =>
  win.waitFor("const node = document.querySelector('.file-name__text'); return !!node && node.textContent === arguments[0];", { args: [name] });

// Clicks the enabled button whose text starts with `label`; fails when there is none.
async function clickButton(label, { timeoutMs = 30000 } = {}) {
  const find = `return [...document.querySelectorAll("button")].find(
                  (button) => !button.disabled && button.textContent.trim().startsWith(arguments[0])) ?? null;`;
  await win.waitFor(`${find.replace("return ", "const found = ")} return found !== null;`, { args: [label], timeoutMs });
  await win.execute(`${find.replace("return ", "const found = ")} found.click();`, [label]);
}

const textOf = (selector) => win.execute("const node = document.querySelector(arguments[0]); return node ? node.textContent : null;", [selector]);
const pageSays = (text, timeoutMs = 30000) => win.waitFor("return document.body.innerText.includes(arguments[0]);", { args: [text], timeoutMs });
const dialogOpen = () => win.execute("return document.querySelector('[role=dialog]') !== null;");

function waitForDialogTitle(title, timeoutMs = 60000) {
  return win.waitFor("const node = document.querySelector('#progress-dialog-title'); return !!node && node.textContent === arguments[0];", {
    args: [title],
    timeoutMs,
  });
}

// Loads a path the way a file dropped on the window arrives at the page.
function dropPath(path) {
  return win.execute(
    "window.__KESTROVA_DELIVER__({ event: 'shell.drag-drop', payload: { type: 'drop', paths: [arguments[0]], position: { x: 400, y: 300 } } });",
    [path],
  );
}

// The preview work folders in the desktop's temporary folder.
const previewFolders = () => readdirSync(join(desktop.home, "tmp")).filter((name) => name.startsWith("kestrova_preview_"));

async function shoot(name) {
  // The next painted frame, so that the picture shows the state just reached.
  await win.settle("await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));");
  const path = saveScreenshot(`page-workflow-${name}`, await win.screenshot());
  console.log(`screenshot: ${path}`);
}

test("the sample video loads through its button and the source header shows its facts", async () => {
  await openWindow();
  await clickButton("Try with sample video");
  await fileNameShown("demo_sample.mp4");
  assert.equal(await textOf(".facts"), "640\u00d7480 \u2022 24.0 FPS");
  await win.waitFor("const video = document.querySelector('video'); return !!video && video.readyState >= 2;");
  await shoot("1-sample-loaded");
});

test("a program copied out of its build folder renders a preview of the sample", async () => {
  // As a new user would run it: the executable alone in a folder of its own, its tools beside it.
  // Neither the build's nor the installed copy of the clip is where this program looks, so it
  // writes the clip it carries to the user's cache folder.
  const copied = join(work.path, "copied program", "kestrova");
  makeToolFolder(dirname(copied));
  copyFileSync(executable, copied);
  chmodSync(copied, 0o755);
  await openWindow([], { binary: copied });
  const samplePath = await win.execute("return window.__KESTROVA_IPC__.samplePath;");
  assert.equal(samplePath, join(desktop.home, "cache", "kestrova", "demo_sample.mp4"));
  const embedded = await win.settle("return (await (await fetch('/demo_sample.mp4')).arrayBuffer()).byteLength;");
  assert.equal(readFileSync(samplePath).length, embedded.ok, "the cached copy is the embedded clip");

  await clickButton("Try with sample video");
  await fileNameShown("demo_sample.mp4");
  // Smoothing only interpolates (the stand-in copies frames), which keeps this preview short.
  await clickButton("Smooth 60 FPS");
  await clickButton("3s Quick Preview");
  await win.waitFor(
    "return document.body.innerText.includes('Before / After Comparison') || document.querySelector('#progress-dialog-title')?.textContent === 'Preview Failed';",
    { timeoutMs: renderTimeoutMs },
  );
  assert.equal(await textOf(".dialog-subtitle"), null, "the preview failed");
  assert.ok(await win.execute("return document.body.innerText.includes('AI Smooth (60.0 FPS)');"));
  assert.equal(previewFolders().length, 1, "the preview's clips are kept while it is shown");
  await shoot("7-copied-program-sample-preview");
});

test("a video from the command line shows its facts, and the preview before it went with its program", async () => {
  await quitApplication("close button");
  assert.deepEqual(previewFolders(), [], "quitting removed the preview's clips");
  await startWindow([clip]);
  await fileNameShown("family picnic.mp4");
  assert.equal(await textOf(".facts"), "96\u00d772 \u2022 12.0 FPS");
  // It plays on and on, as its button says: twice round its three seconds.
  await win.executeAsync(
    `const done = arguments[arguments.length - 1];
     const player = document.querySelector('[data-testid=source-player]');
     let rounds = 0;
     let last = player.currentTime;
     const look = setInterval(() => {
       if (player.currentTime < last - 1) rounds += 1;
       last = player.currentTime;
       if (rounds >= 2) { clearInterval(look); done(rounds); }
     }, 50);`,
  );
  assert.equal(await win.execute("return document.querySelector('.control-bar__play').getAttribute('aria-label');"), "Pause");
  await clickButton("2\u00d7 (192\u00d7144)");
  await win.waitFor("return [...document.querySelectorAll('button')].some((button) => button.textContent.trim() === 'Start Upscale (2\u00d7)');");
});

let firstPreview;

test("the quick preview shows its progress and then the comparison with both clips playing", async () => {
  await clickButton("3s Quick Preview");
  await waitForDialogTitle("Rendering 3s Preview", 15000);
  await shoot("2-preview-progress");
  await pageSays("Before / After Comparison", renderTimeoutMs);
  assert.equal(await win.execute("return document.querySelector('#progress-dialog-title');"), null, "the dialog closed");
  [firstPreview] = previewFolders();
  assert.ok(firstPreview);

  const players = "return ['original-player', 'enhanced-player'].map((id) => { const v = document.querySelector(`[data-testid=${id}]`); return { paused: v.paused, src: v.src, ready: v.readyState, width: v.videoWidth, error: v.error ? v.error.code : null, time: v.currentTime }; });";
  // The pair opened meant to play: it plays, and says so.
  await win.waitFor(`return (() => { ${players} })().every((state) => state.ready >= 2 && state.time > 0.3);`, { timeoutMs: 60000 }).catch(async (error) => {
    assert.fail(`${error.message}\n${JSON.stringify(await win.execute(players))}`);
  });
  const states = await win.execute(players);
  assert.deepEqual(states.map((state) => state.width), [96, 192]);
  for (const state of states) {
    assert.equal(state.error, null);
    assert.match(state.src, /^http:\/\/127\.0\.0\.1:\d+\//);
  }
  assert.notEqual(states[0].src, states[1].src, "the two players show different clips");
  assert.equal(await win.execute("return document.querySelector('.control-bar__play').getAttribute('aria-label');"), "Pause");
  await shoot("3-comparison");
});

// The pair's state as a user sees it: both players' times, the stage's status and the button.
const pairState = () =>
  win.execute(`const o = document.querySelector('[data-testid=original-player]');
    const e = document.querySelector('[data-testid=enhanced-player]');
    return { original: o.currentTime, enhanced: e.currentTime, seeking: o.seeking || e.seeking,
             status: document.querySelector('[data-testid=comparison-stage]').dataset.pairStatus,
             button: document.querySelector('.control-bar__play').getAttribute('aria-label') };`);

// Samples the pair `count` times, 100 ms apart.
async function samplePair(count) {
  const samples = [];
  for (let i = 0; i < count; i++) {
    samples.push(await pairState());
    await sleep(100);
  }
  return samples;
}

const apart = (state) => Math.abs(state.original - state.enhanced);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Paused, with both players standing (no seek under way) within a frame of each other.
async function waitUntilPaused(frame) {
  await win.waitFor(
    `const o = document.querySelector('[data-testid=original-player]'), e = document.querySelector('[data-testid=enhanced-player]');
     return document.querySelector('[data-testid=comparison-stage]').dataset.pairStatus === 'paused' && !o.seeking && !e.seeking
       && Math.abs(o.currentTime - e.currentTime) <= arguments[0];`,
    { timeoutMs: 30000, args: [frame] },
  ).catch(async (error) => {
    const players = await win.execute(
      "return ['original-player', 'enhanced-player'].map((id) => { const v = document.querySelector(`[data-testid=${id}]`); return { id, time: v.currentTime, seeking: v.seeking, paused: v.paused, ended: v.ended, ready: v.readyState, network: v.networkState, rate: v.playbackRate, error: v.error && v.error.code }; });",
    );
    assert.fail(`${error.message}\n${JSON.stringify(await pairState())}\n${JSON.stringify(players)}`);
  });
}

// The comparison's actions, each with real input (the control bar's button, the timeline, the
// divider, the zoom buttons), after each of which both sides show one moment
// within a frame of the source and the button tells the truth. While the pair plays, every look
// finds it either playing on one moment or saying that it is buffering (one side waits for the
// other); `strict` (a pair this computer plays with ease) also wants them together most of the time.
async function comparisonActions(name, fps, { strict }) {
  const frame = 1 / fps + 0.002; // one frame, and the rounding of two media times
  const stillPair = async (what) => {
    await waitUntilPaused(frame);
    for (const state of await samplePair(5)) {
      assert.ok(apart(state) <= frame, `${what}: ${JSON.stringify(state)}`);
      assert.equal(state.button, "Play", what);
    }
    await shoot(`${name}-${what.replaceAll(" ", "-")}`);
  };

  await input.click(".control-bar__play");
  await stillPair("paused");

  const length = await win.execute("return Number(document.querySelector('.control-bar .timeline-slider').max);");
  await input.click(".control-bar .timeline-slider", { x: 0.4, y: 0.5 });
  await win.waitFor("return Math.abs(document.querySelector('[data-testid=enhanced-player]').currentTime - arguments[0]) < arguments[1];", {
    args: [0.4 * length, 0.25 * length],
  });
  await stillPair("seeked");

  const handle = await input.pointIn("[data-testid=divider-handle]");
  const target = await input.pointIn("[data-testid=comparison-stage]", { x: 0.3, y: 0.5 });
  await input.drag(handle, { x: target.x, y: handle.y });
  await win.waitFor("return /inset\\(0(px)? 0(px)? 0(px)? (2[5-9]|3[0-5])%\\)/.test(document.querySelector('[data-testid=enhanced-layer]').style.clipPath);");
  await stillPair("divider moved");

  await input.click(".segmented__option[data-tooltip='Zoom in (200%)']");
  await win.waitFor("return document.querySelector(\".segmented__option[data-tooltip='Zoom in (200%)']\").getAttribute('aria-pressed') === 'true';");
  await stillPair("zoomed");

  await input.click(".control-bar__play");
  await win.waitFor("return document.querySelector('[data-testid=comparison-stage]').dataset.pairStatus !== 'paused';");
  const startedAt = (await pairState()).enhanced;
  await sleep(3000); // the action: three seconds of playing
  const samples = await samplePair(20);
  for (const state of samples) {
    assert.equal(state.button, "Pause", JSON.stringify(state));
    assert.ok(state.status === "buffering" || (state.status === "playing" && apart(state) <= frame), `${name} playing: ${JSON.stringify(state)}`);
  }
  assert.ok(samples.some((state) => state.enhanced !== startedAt), "the pair moved");
  if (strict) {
    assert.ok(median(samples.map(apart)) <= frame, `${name}: median ${median(samples.map(apart))} s apart`);
    assert.ok(samples.filter((state) => state.status === "playing").length >= samples.length / 2, JSON.stringify(samples));
  }
  await shoot(`${name}-played`);
  console.log(`${name}: while playing, median ${(median(samples.map(apart)) * 1000).toFixed(1)} ms apart, ` +
    `${samples.filter((state) => state.status === "buffering").length} of ${samples.length} looks buffering`);
}

test("the comparison of small clips stays on one moment through pause, seek, divider, zoom and play", async () => {
  await comparisonActions("4-small-pair", clipFps, { strict: true });
});

test("the full render from the comparison ends in Upscale Complete with the written file", async () => {
  await clickButton("Start Full Upscale (2\u00d7)");
  await waitForDialogTitle("Upscaling Video", 15000);
  await shoot("4-upscale-progress");
  await waitForDialogTitle("Upscale Complete", renderTimeoutMs);
  const path = await win.execute("return document.querySelector('.saved-box__path').dataset.fullPath;");
  assert.equal(dirname(path), dirname(clip), "written beside the source while no export folder is chosen");
  assert.ok(existsSync(path) && statSync(path).size > 0, `${path} was not written`);
  assert.ok(await win.execute("return document.body.innerText.includes('Ready to compare Before & After');"));
  await shoot("5-upscale-complete");
});

test("Show in Folder with no file manager to answer says so, and Copy path copies the whole path", async () => {
  const path = await win.execute("return document.querySelector('.saved-box__path').dataset.fullPath;");
  await input.click("[role=dialog] .reveal-button");
  await pageSays("Show in Folder Did Not Work");
  assert.ok(await win.execute("return document.body.innerText.includes('no file manager answered (the folder opener exited with status 3)');"));
  assert.equal(await win.execute("return document.activeElement.textContent;"), "Copy path", "focus is on Copy path");
  await shoot("5b-reveal-failed");
  await input.keys("Return");
  await pageSays("Copied");
  // What the clipboard holds, as a paste shows it.
  await win.execute("const area = document.createElement('textarea'); area.id = 'paste-here'; area.style.cssText = 'position:fixed;left:0;top:0;z-index:2000'; document.body.appendChild(area); area.focus();");
  await input.keys("ctrl+v");
  await win.waitFor("return document.querySelector('#paste-here').value !== '';", { timeoutMs: 10000 });
  assert.equal(await win.execute("const area = document.querySelector('#paste-here'); const value = area.value; area.remove(); return value;"), path);
  await input.keys("Escape");
  await win.waitFor("return !document.body.innerText.includes('Show in Folder Did Not Work');");
  assert.ok(await win.execute("return document.body.innerText.includes('Upscale Complete');"), "the dialog under it stays");
});

test("the comparison of the finished render opens playing, and Escape leaves it for the source", async () => {
  await clickButton("Compare Before & After");
  await pageSays("Full Video AI Restored");
  // It opens meant to play, and it plays: both sides move, and the button says Pause.
  const start = await pairState();
  await win.waitFor(
    `const o = document.querySelector('[data-testid=original-player]'), e = document.querySelector('[data-testid=enhanced-player]');
     return o.currentTime !== arguments[0] && e.currentTime !== arguments[1] && !o.paused && !e.paused;`,
    { args: [start.original, start.enhanced], timeoutMs: 30000 },
  );
  assert.equal((await pairState()).button, "Pause");
  await input.keys("Escape");
  await win.waitFor("return !!document.querySelector('[data-testid=source-player]') && !document.body.innerText.includes('Before / After Comparison');");
  await shoot("6-back-to-source");
});

test("the next preview replaces the previous one's files, removing the video removes them, and the drop zone takes the keyboard", async () => {
  assert.deepEqual(previewFolders(), [firstPreview]);
  await clickButton("3s Quick Preview");
  await pageSays("Before / After Comparison", renderTimeoutMs);
  const folders = previewFolders();
  assert.equal(folders.length, 1, JSON.stringify(folders));
  assert.notEqual(folders[0], firstPreview, "the first preview's clips went when the second arrived");
  await input.keys("Escape");
  await win.waitFor("return !!document.querySelector('[data-testid=source-player]');");
  await input.click("[aria-label='Remove video']");
  await win.waitFor("return !!document.querySelector('[data-testid=drop-zone]');");
  await win.waitFor("return true;");
  for (let i = 0; i < 50 && previewFolders().length > 0; i++) await sleep(100);
  assert.deepEqual(previewFolders(), [], "removing the video removed its preview's clips");

  // The empty window's drop zone is a button the keyboard reaches after the presets and the render
  // queue's settings button, and presses.
  await win.execute("document.querySelector('[aria-label=\"Queue settings\"]').focus();");
  await input.keys("Tab");
  assert.deepEqual(
    await win.execute("const node = document.activeElement; return [node.dataset.testid, node.matches(':focus-visible'), getComputedStyle(node).outlineStyle];"),
    ["drop-zone-button", true, "solid"],
  );
  await shoot("7b-drop-zone-focused");
  await input.keys("Return");
  const dialog = (await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Open$"], { timeoutMs: 20000 })).trim().split("\n")[0];
  for (let attempt = 0; attempt < 10 && (await input.windowsTitled("Open")).length > 0; attempt++) {
    await desktop.xdotool("windowfocus", "--sync", dialog).catch(() => {});
    await desktop.xdotool("key", "Escape");
    await sleep(500);
  }
});

test("a file that is not a video, and one that is gone, are refused at once and the video before stays", async () => {
  await dropPath(clip);
  await fileNameShown("family picnic.mp4");
  const notVideo = join(work.path, "not a video.mp4");
  writeFileSync(notVideo, "this is a text file, not a video\n");
  const gone = join(work.path, "moved away.mp4");
  for (const [path, reason] of [
    [notVideo, "ffprobe could not read it as a video: it is damaged, or it is not a video file."],
    [gone, "The file is not there: it may have been moved, renamed or deleted."],
  ]) {
    const name = path.split("/").pop();
    await dropPath(path);
    await pageSays(`Can\u2019t Open \u201c${name}\u201d`, 15000);
    assert.ok(await win.execute("return document.body.innerText.includes(arguments[0]);", [reason]), reason);
    assert.equal(await textOf(".file-name__text"), "family picnic.mp4", "the video before stays");
    assert.ok(await win.execute("return !!document.querySelector('[data-testid=source-player]').src.match(/family%20picnic\\.mp4$/);"));
    await shoot(`8-refused-${name.replaceAll(" ", "-")}`);
    await input.keys("Escape");
    await win.waitFor("return document.querySelector('[role=dialog]') === null;");
  }
});

test("Escape closes the advisory as its dismiss does, and a failed render's dialog", async () => {
  await input.click(".preset-card:nth-child(2)");
  await input.click(".segmented__option[data-tooltip^='Scale video 4x']");
  await pageSays("4\u00d7 Upscale on Low-Res Source");
  assert.equal(await win.execute("return document.activeElement.textContent.trim();"), "Switch to 2\u00d7 (Recommended)", "focus moved into the advisory");
  await shoot("9-advisory");
  // The preset's runner is timed once, and the advisory then says what a minute of this video takes.
  await win.waitFor(
    "const line = document.querySelector('[data-testid=advisory-render-time]'); return !!line && line.textContent.startsWith('On this computer');",
    { timeoutMs: 60000 },
  );
  assert.match(
    await textOf("[data-testid=advisory-render-time]"),
    /^On this computer, a minute of this video takes (less than a minute|about \d+ minutes?|about \d+(\.5)? hours) to restore\.$/,
  );
  await shoot("9b-advisory-render-time");
  await input.keys("Escape");
  await win.waitFor("return document.querySelector('[role=dialog]') === null;");
  assert.equal(await win.execute("return document.querySelector(\".segmented__option[data-tooltip^='Scale video 4x']\").getAttribute('aria-pressed');"), "true");
  assert.equal(await win.execute("return document.activeElement.getAttribute('data-tooltip');"), "Scale video 4x to 384\u00d7288", "focus went back");
  await input.click(".preset-card:nth-child(1)");

  // A source that is gone by the time its preview starts fails the preview.
  const doomed = join(work.path, "doomed.mp4");
  copyFileSync(clip, doomed);
  await dropPath(doomed);
  await fileNameShown("doomed.mp4");
  rmSync(doomed);
  await clickButton("3s Quick Preview");
  await waitForDialogTitle("Preview Failed");
  assert.equal(await textOf(".dialog-subtitle"), `File does not exist: ${doomed}`);
  await shoot("10-preview-failed");
  await input.keys("Escape");
  await win.waitFor("return document.querySelector('[role=dialog]') === null;");
  assert.equal(await textOf(".file-name__text"), "doomed.mp4");
});

test("Control+O opens the file dialog", async () => {
  await dropPath(clip);
  await fileNameShown("family picnic.mp4");
  await input.keys("ctrl+o");
  const dialog = (await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Open$"], { timeoutMs: 20000 })).trim().split("\n")[0];
  assert.ok(dialog);
  for (let attempt = 0; attempt < 10 && (await input.windowsTitled("Open")).length > 0; attempt++) {
    await desktop.xdotool("windowfocus", "--sync", dialog).catch(() => {});
    await desktop.xdotool("key", "Escape");
    await sleep(500);
  }
  assert.deepEqual(await input.windowsTitled("Open"), []);
  assert.equal(await textOf(".file-name__text"), "family picnic.mp4");
});

test("Tab walks the controls from the first to the last in order, each with a visible focus ring", async () => {
  const expected = [
    "VHS & Home Video", "Old Phone / Low-Res", "Smooth 60 FPS", "Cartoons & Anime", "Queue settings",
    "2\u00d7 (192\u00d7144)", "4\u00d7 (384\u00d7288)", "Remove video",
    "Play/Pause", "Timeline",
    "Save to same folder as input video (Click to change)", "3s Quick Preview", "Add to Queue", "Start Upscale (",
  ];
  const focused = () =>
    win.execute(
      `const node = document.activeElement;
       window.__walked = node;
       const style = getComputedStyle(node);
       const label = node.getAttribute('aria-label') || node.textContent.trim();
       return { label, ring: node.matches(':focus-visible') && style.outlineStyle === 'solid' };`,
    );
  // A key moves the focus; a busy machine may take a moment, or lose the key (it is sent again).
  const press = async (key) => {
    for (let attempt = 0; attempt < 2; attempt++) {
      await input.keys(key);
      const moved = await win.waitFor("return document.activeElement !== window.__walked;", { timeoutMs: 5000 }).then(() => true, () => false);
      if (moved) break;
    }
    return focused();
  };
  const named = (label) => expected.find((name) => (name === "Play/Pause" ? label === "Play" || label === "Pause" : label.startsWith(name))) ?? label;
  // From the first control, Tab to the last one and Shift+Tab back: each shows its ring.
  await win.execute("document.querySelector('.preset-card').focus();");
  const forward = [named((await focused()).label)];
  for (let i = 1; i < expected.length; i++) {
    const now = await press("Tab");
    forward.push(named(now.label));
    assert.ok(now.ring, `${now.label} shows no focus ring`);
    if (i === 5) {
      await sleep(400); // the card's own transition draws the ring in
      await shoot("11-focus-ring");
    }
  }
  assert.deepEqual(forward, expected);
  const backward = [];
  for (let i = 1; i < expected.length; i++) {
    const now = await press("shift+Tab");
    backward.push(named(now.label));
    assert.ok(now.ring, `${now.label} shows no focus ring`);
  }
  assert.deepEqual(backward, expected.slice(0, -1).reverse());
});

// The tooltip on screen, or null.
const tooltipBox = () =>
  win.execute("const tip = document.querySelector('[role=tooltip]'); if (!tip) return null; const r = tip.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, text: tip.textContent, width: innerWidth, height: innerHeight };");

test("tooltips stay inside the window, and the export folder's follows a new folder at once", async () => {
  await input.moveTo(await input.pointIn("[aria-label='Remove video']"));
  await win.waitFor("return document.querySelector('[role=tooltip]')?.textContent === 'Remove video';");
  const box = await tooltipBox();
  assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.width && box.bottom <= box.height, JSON.stringify(box));
  await shoot("12-tooltip-at-the-edge");

  const folder = join(work.path, "exports");
  mkdirSync(folder, { recursive: true });
  await input.moveTo(await input.pointIn("[data-testid=export-tile]", { x: 0.3, y: 0.5 }));
  await win.waitFor("return document.querySelector('[role=tooltip]')?.textContent === 'Save to same folder as input video (Click to change)';");
  await desktop.xdotool("click", 1);
  const dialog = (await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Select Export Folder$"], { timeoutMs: 20000 })).trim().split("\n")[0];
  // A busy machine may still be filling the dialog when the first keys arrive: they are sent
  // again until the page has the folder.
  for (let attempt = 0; attempt < 4; attempt++) {
    await sleep(1000);
    await desktop.xdotool("windowfocus", "--sync", dialog).catch(() => {});
    await desktop.xdotool("key", "ctrl+l");
    await sleep(400);
    await desktop.xdotool("key", "ctrl+a");
    await desktop.xdotool("type", "--delay", 15, `${folder}/`);
    await sleep(400);
    await desktop.xdotool("key", "Return");
    const done = await win.waitFor("return document.querySelector('.tile__value--export')?.textContent === 'exports';", { timeoutMs: 8000 }).then(() => true, () => false);
    if (done) break;
  }
  // The pointer has stayed on the tile: the tooltip comes back with the new folder.
  const still = await input.pointIn("[data-testid=export-tile]", { x: 0.32, y: 0.5 });
  await input.moveTo(still);
  await win.waitFor("return document.querySelector('[role=tooltip]')?.textContent === arguments[0];", { args: [`Save to: ${folder} (Click to change)`] });
  await shoot("13-export-tooltip");
  await win.execute("document.querySelector('[aria-label=\"Reset to same folder\"]').click();");
});

test("a large restored side stays on one moment with the original, or says it is buffering", async () => {
  const large = makeClip(join(work.path, "clips", "wedding dance.mp4"), { seconds: 3, width: 720, height: 528, fps: clipFps });
  await dropPath(large);
  await fileNameShown("wedding dance.mp4");
  await clickButton("4\u00d7 (2880\u00d72112)");
  await clickButton("3s Quick Preview");
  await pageSays("Before / After Comparison", renderTimeoutMs);
  await win.waitFor("return document.querySelector('[data-testid=enhanced-player]').videoWidth === 2880;", { timeoutMs: 60000 });
  await comparisonActions("14-large-pair", clipFps, { strict: false });
});

test("quitting removes the preview's files, also when the desktop ends the program", async () => {
  assert.equal(previewFolders().length, 1);
  await quitApplication("SIGTERM");
  assert.deepEqual(previewFolders(), []);
});
