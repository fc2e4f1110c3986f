// Closing the window while a whole-video render runs asks first. "Keep Rendering" (or Escape)
// leaves the window and the render as they are; "Stop and Keep What Is Done" ends the application
// with the render's finished segments kept for the next render of that video with those settings.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { makeClip, makeToolFolder, tempFolder } from "./fixtures.mjs";

const questionTitle = "Stop the render?";
// xdotool takes a regular expression for the title.
const questionPattern = "^Stop the render\\?$";

let desktop;
let win;
let work;
let clip;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  work = tempFolder();
  makeToolFolder(work.path);
  // 300 frames in segments of 30, each stand-in frame taking a moment: a render of about half a minute.
  clip = makeClip(join(work.path, "clips", "tape.mp4"), { seconds: 30, width: 64, height: 48, fps: 10 });
  desktop = await DesktopSession.start({ workingDirectory: work.path, extraEnv: { STANDIN_DELAY: "0.05" } });
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
  work?.remove();
});

async function windowId() {
  return (await desktop.xdotool("search", "--onlyvisible", "--name", "^Kestrova$")).trim().split("\n")[0];
}

// Clicks the window's close button (the first of the buttons over the page's top-left corner).
async function clickCloseButton() {
  await desktop.xdotool("mousemove", "--window", await windowId(), 24, 20, "click", 1);
}

// Waits for the question, then answers it with `keys` (pressed in the question's window).
async function answerQuestion(keys) {
  const found = await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", questionPattern], { timeoutMs: 20000 });
  const question = found.trim().split("\n")[0];
  await desktop.xdotool("windowfocus", "--sync", question).catch(() => {});
  await desktop.xdotool("key", "--window", question, keys);
  for (let i = 0; i < 100; i++) {
    const still = await desktop.xdotool("search", "--onlyvisible", "--name", questionPattern).catch(() => "");
    if (still.trim() === "") return;
    await sleep(100);
  }
  assert.fail(`the question stayed open after ${keys}`);
}

const renderState = () => win.execute("return window.__closeTest;");

function keptRenders() {
  const renders = join(desktop.home, "cache", "kestrova", "renders");
  if (!existsSync(renders)) return [];
  return readdirSync(renders).flatMap((key) => {
    const state = join(renders, key, "state.json");
    if (!existsSync(state)) return [];
    const pieces = JSON.parse(readFileSync(state, "utf8")).pieces;
    return [{ folder: join(renders, key), pieces }];
  });
}

test("closing during a render asks; keeping goes on, stopping ends the application and keeps the finished segments", async () => {
  const output = join(work.path, "tape restored.mp4");
  await win.execute(
    `window.__closeTest = { percent: 0, settled: false };
     const ipc = window.__KESTROVA_IPC__;
     ipc.listen("render-progress", (e) => { window.__closeTest.percent = e.payload.percent; });
     ipc.invoke("upscale_video", { inputPath: arguments[0], outputPath: arguments[1], scale: 2, deinterlace: false,
                                   preset: "vhs", targetFps: null, segmentFrames: 30 })
       .then((ok) => ({ ok }), (err) => ({ err }))
       .then((outcome) => { window.__closeTest.settled = true; window.__closeTest.outcome = outcome; });`,
    [clip, output],
  );
  await win.waitFor("return window.__closeTest.percent >= 20;", { timeoutMs: 120000 });

  // Escape answers "keep rendering": the window stays and the render goes on.
  await clickCloseButton();
  await answerQuestion("Escape");
  const before = await renderState();
  assert.equal(before.settled, false, JSON.stringify(before));
  await win.waitFor("return window.__closeTest.percent > arguments[0];", { args: [before.percent], timeoutMs: 60000 });
  assert.equal(desktop.applicationPids().length > 0, true);

  // The stop answer ends the application; what was finished stays, the output is not written.
  const atStop = (await renderState()).percent;
  assert.ok(atStop < 90, `the render went too far before the stop (${atStop} %)`);
  await clickCloseButton();
  await answerQuestion("alt+s");
  await desktop.waitForApplicationExit(60000);
  await win.close().catch(() => {});
  win = undefined;

  const kept = keptRenders();
  assert.equal(kept.length, 1, JSON.stringify(kept));
  assert.ok(kept[0].pieces.length >= 1 && kept[0].pieces.length < 10, `pieces kept: ${kept[0].pieces.length}`);
  for (const piece of kept[0].pieces) {
    const name = `piece_${String(piece.index).padStart(6, "0")}.mp4`;
    assert.ok(existsSync(join(kept[0].folder, name)), `${name} is kept`);
  }
  assert.equal(existsSync(output), false, "no output from a stopped render");
});

test("a window with nothing rendering closes at once", async () => {
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
  await clickCloseButton();
  await desktop.waitForApplicationExit(30000);
  const question = await desktop.xdotool("search", "--onlyvisible", "--name", questionPattern).catch(() => "");
  assert.equal(question.trim(), "");
  await win.close().catch(() => {});
  win = undefined;
});
