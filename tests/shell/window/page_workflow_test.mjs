// The page's whole workflow in the real window, driven through its own buttons: the sample video
// loads with its facts; a small clip named on the command line gets a quick preview with the
// stand-in AI runners that opens the comparison with both clips playing, then a full render that
// ends in "Upscale Complete" with the written file; a broken source ends in "Upscale Failed" with
// the back end's text. Each state is saved as a
// screenshot in the test output folder.
//
// WebKit's GTK 4 WebDriver cannot click, so the buttons are clicked with element.click() from
// executed scripts; every step then waits for the page to show what it should.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { DesktopSession, executable, ipcReady } from "./desktop_session.mjs";
import { makeClip, makeToolFolder, saveScreenshot, tempFolder } from "./fixtures.mjs";

const renderTimeoutMs = 300000;

let desktop;
let win;
let work;
let clip;

before(async () => {
  work = tempFolder();
  makeToolFolder(work.path);  // the working directory's "binaries": stand-in runners, system ffmpeg
  // A small clip keeps the renders short on a shared machine; the sample is loaded through its button.
  clip = makeClip(join(work.path, "clips", "family picnic.mp4"), { seconds: 3, width: 96, height: 72, fps: 12 });
  // Each stand-in frame takes a moment, so that the progress dialog can be seen while it runs.
  desktop = await DesktopSession.start({ workingDirectory: work.path, extraEnv: { STANDIN_DELAY: "0.05" } });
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
  win = await desktop.openWindow(args, options);
  await win.waitFor(ipcReady);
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

function waitForDialogTitle(title, timeoutMs = 60000) {
  return win.waitFor("const node = document.querySelector('#progress-dialog-title'); return !!node && node.textContent === arguments[0];", {
    args: [title],
    timeoutMs,
  });
}

async function shoot(name) {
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
    "return document.body.innerText.includes('Before / After Comparison') || document.querySelector('#progress-dialog-title')?.textContent === 'Upscale Failed';",
    { timeoutMs: renderTimeoutMs },
  );
  assert.equal(await textOf(".dialog-subtitle"), null, "the preview failed");
  assert.ok(await win.execute("return document.body.innerText.includes('AI Smooth (60.0 FPS)');"));
  await shoot("7-copied-program-sample-preview");
});

test("a video from the command line shows its facts, and the scale control chooses 2×", async () => {
  await openWindow([clip]);
  await fileNameShown("family picnic.mp4");
  assert.equal(await textOf(".facts"), "96\u00d772 \u2022 12.0 FPS");
  await clickButton("2\u00d7 (192\u00d7144)");
  await win.waitFor("return [...document.querySelectorAll('button')].some((button) => button.textContent.trim() === 'Start Upscale (2\u00d7)');");
});

test("the quick preview shows its progress and then the comparison with both clips playing", async () => {
  await clickButton("3s Quick Preview");
  await waitForDialogTitle("Rendering 3s Preview", 15000);
  await shoot("2-preview-progress");
  await win.waitFor("return document.body.innerText.includes('Before / After Comparison');", { timeoutMs: renderTimeoutMs });
  assert.equal(await win.execute("return document.querySelector('#progress-dialog-title');"), null, "the dialog closed");

  const times = "return ['original-player', 'enhanced-player'].map((id) => document.querySelector(`[data-testid=${id}]`)?.currentTime ?? -1);";
  await win.waitFor(`const [a, b] = (() => { ${times} })(); return a > 0 && b > 0;`, { timeoutMs: 30000 });
  const first = await win.execute(times);
  await win.waitFor(`const [a, b] = (() => { ${times} })(); return a !== arguments[0] && b !== arguments[1];`, {
    args: first,
    timeoutMs: 30000,
  });
  const players = "return ['original-player', 'enhanced-player'].map((id) => { const v = document.querySelector(`[data-testid=${id}]`); return { paused: v.paused, src: v.src, ready: v.readyState, width: v.videoWidth, error: v.error ? v.error.code : null }; });";
  // Both players hold decoded frames of their own clip: the source size and the 2× size.
  await win.waitFor(`return (() => { ${players} })().every((state) => state.ready >= 2);`, { timeoutMs: 30000 }).catch(async (error) => {
    assert.fail(`${error.message}\n${JSON.stringify(await win.execute(players))}`);
  });
  const states = await win.execute(players);
  assert.deepEqual(states.map((state) => state.width), [96, 192]);
  for (const state of states) {
    assert.equal(state.paused, false);
    assert.equal(state.error, null);
    assert.match(state.src, /^http:\/\/127\.0\.0\.1:\d+\//);
  }
  assert.notEqual(states[0].src, states[1].src, "the two players show different clips");
  // The stage's first paint comes a little after the players start: wait until each has played
  // a good part of its clip, then for the next painted frame, before the picture is taken.
  await win.waitFor(
    `return ['original-player', 'enhanced-player'].every((id) => {
       const played = document.querySelector(\`[data-testid=\${id}]\`).played;
       let total = 0;
       for (let i = 0; i < played.length; i++) total += played.end(i) - played.start(i);
       return total >= 1.5;
     });`,
    { timeoutMs: 30000 },
  );
  await win.settle("await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));");
  await shoot("3-comparison");
});

test("the full render from the comparison ends in Upscale Complete with the written file", async () => {
  await clickButton("Start Full Upscale (2\u00d7)");
  await waitForDialogTitle("Upscaling Video", 15000);
  await shoot("4-upscale-progress");
  await waitForDialogTitle("Upscale Complete", renderTimeoutMs);
  const path = await textOf(".saved-box__path");
  assert.equal(dirname(path), dirname(clip), "written beside the source while no export folder is chosen");
  assert.ok(existsSync(path) && statSync(path).size > 0, `${path} was not written`);
  assert.ok(await win.execute("return document.body.innerText.includes('Ready to compare Before & After');"));
  await shoot("5-upscale-complete");
});

test("a broken source ends the render in Upscale Failed with the back end's text", async () => {
  const broken = join(work.path, "not a video.mp4");
  writeFileSync(broken, "this is a text file, not a video\n");
  await openWindow([broken]);
  await fileNameShown("not a video.mp4");
  await clickButton("Start Upscale");
  await waitForDialogTitle("Upscale Failed", renderTimeoutMs);
  assert.equal(await textOf(".dialog-subtitle"), "ffprobe failed to analyze video");
  await shoot("6-upscale-failed");
  await clickButton("Close");
  await win.waitFor("return document.querySelector('#progress-dialog-title') === null;");
});
