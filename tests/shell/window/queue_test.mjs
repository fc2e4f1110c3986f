// The render queue in the real window, with the stand-in AI runners: three files dropped on the
// window render one after another, each then compared before and after; a file that is not a
// video fails and is marked while the next item renders; closing the window in the middle of an
// item asks first and keeps its finished segments, and the next start shows the queue with its
// start-up question, after which that item restores only the segments it had left and the next
// one follows. The panel is saved as a screenshot in each of its states (waiting, rendering, done,
// failed, stopped, the start-up question) in the test output folder.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { makeClip, makeToolFolder, saveScreenshot, tempFolder } from "./fixtures.mjs";
import { WindowInput } from "./window_input.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const renderTimeoutMs = 240000;
const questionPattern = "^Stop the render\\?$";

let desktop;
let win;
let input;
let work;
let framesLog;

before(async () => {
  work = tempFolder();
  makeToolFolder(work.path);
  framesLog = join(work.path, "frames.log");
  // Each stand-in picture takes a moment, so that each state can be seen; the frames log says how
  // many pictures each runner run was given (one run per segment).
  desktop = await DesktopSession.start({ workingDirectory: work.path, extraEnv: { STANDIN_DELAY: "0.1", STANDIN_FRAMES_LOG: framesLog } });
  await startWindow();
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
  work?.remove();
});

async function startWindow() {
  win = await desktop.openWindow();
  input = new WindowInput(desktop, win);
  await win.waitFor(ipcReady);
  // The queue as the back end last sent it, and the items in the order their renders reported.
  await win.settle(
    `window.__q = { record: null, order: [] };
     const ipc = window.__KESTROVA_IPC__;
     await ipc.listen("queue-changed", (e) => { window.__q.record = e.payload; });
     await ipc.listen("render-progress", (e) => {
       const id = e.payload.itemId;
       if (id && window.__q.order[window.__q.order.length - 1] !== id) window.__q.order.push(id);
     });
     window.__q.record = await ipc.invoke("queue_list", {});`,
  );
}

const record = () => win.execute("return window.__q.record;");
// Starts counting the order of the items' renders afresh.
const forgetOrder = () => win.execute("window.__q.order = [];");
const order = () => win.execute("return window.__q.order;");
const states = async () => (await record()).items.map((item) => item.state);

async function waitForStates(expected, timeoutMs = renderTimeoutMs) {
  await win.waitFor("return JSON.stringify(window.__q.record.items.map((item) => item.state)) === arguments[0];", {
    args: [JSON.stringify(expected)],
    timeoutMs,
  });
  // The panel shows what the back end says.
  await win.waitFor(
    "return JSON.stringify([...document.querySelectorAll('[data-testid=queue-item]')].map((row) => [...row.classList].find((name) => /^queue-item--(waiting|rendering|done|failed|stopped)$/.test(name)))) === arguments[0];",
    { args: [JSON.stringify(expected.map((state) => `queue-item--${state}`))], timeoutMs: 10000 },
  );
}

async function shoot(name) {
  await win.settle("await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));");
  console.log(`screenshot: ${saveScreenshot(`queue-${name}`, await win.screenshot())}`);
}

// Clicks the button of the queue's item (or of the panel when `id` is null) whose text starts with `label`.
async function clickQueueButton(id, label) {
  const find = `const scope = arguments[0] === null ? document.querySelector('[data-testid=queue-panel]')
                                                    : document.querySelector('[data-item-id="' + arguments[0] + '"]');
                const found = scope && [...scope.querySelectorAll("button")].find((button) => !button.disabled && button.textContent.trim().startsWith(arguments[1]));`;
  await win.waitFor(`${find} return !!found;`, { args: [id, label], timeoutMs: 15000 });
  await win.execute(`${find} found.click();`, [id, label]);
}

// Drops `paths` on the window from the test's drag source, as a file manager does.
async function dropFiles(paths) {
  const source = desktop.spawn(process.env.KESTROVA_DRAG_SOURCE, paths);
  const sourceId = (await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^kestrova drag source$"])).trim();
  await desktop.xdotool("windowmove", "--sync", sourceId, 1350, 100);
  await sleep(500);
  await input.drag({ x: 1450, y: 200 }, await input.pointIn("body", { x: 0.5, y: 0.5 }), 12);
  await win.waitFor("return window.__q.record.items.length > 0;", { timeoutMs: 15000 }).finally(() => source.kill("SIGTERM"));
}

const frameRuns = () => (existsSync(framesLog) ? readFileSync(framesLog, "utf8").trim().split("\n").filter(Boolean).map(Number) : []);

// Empties the list through the panel: Clear finished, then each item's remove button.
async function emptyQueue() {
  if ((await states()).includes("done")) await clickQueueButton(null, "Clear finished");
  for (const item of (await record()).items.filter((entry) => entry.state !== "done")) {
    await win.execute("document.querySelector('[data-item-id=\"' + arguments[0] + '\"] .queue-item__remove').click();", [item.id]);
  }
  await waitForStates([]);
}

test("three dropped files render one after another, and each result can be compared before and after", async () => {
  await forgetOrder();
  const clips = ["first tape.mp4", "second tape.mp4", "third tape.mp4"].map((name) =>
    makeClip(join(work.path, "tapes", name), { seconds: 2, width: 64, height: 48, fps: 10, audio: false }),
  );
  await dropFiles(clips);
  await win.waitFor("return window.__q.record.items.length === 3;", { timeoutMs: 15000 });
  const items = (await record()).items;
  assert.deepEqual(items.map((item) => item.inputPath), clips, "one item per file, in the order dropped");
  await win.waitFor("return document.querySelectorAll('[data-testid=queue-item]').length === 3;");
  await shoot("1-waiting");
  await win.waitFor("const item = window.__q.record.items[0]; return item.state === 'rendering' && window.__q.order.length > 0;", { timeoutMs: 60000 });
  await win.waitFor("return !!document.querySelector('.queue-item--rendering .queue-item__bar span');");
  await shoot("2-rendering");

  await waitForStates(["done", "done", "done"]);
  assert.deepEqual(await order(), items.map((item) => item.id), "rendered in the queue's order, each once");
  await win.waitFor("return document.querySelector('[data-testid=queue-summary]').textContent.startsWith('3 of 3 done');");
  await shoot("3-done");

  for (const item of (await record()).items) {
    assert.equal(dirname(item.outputPath), dirname(item.inputPath), "written beside its source while no export folder is chosen");
    assert.ok(statSync(item.outputPath).size > 0, `${item.outputPath} is written`);
    await clickQueueButton(item.id, "Compare Before & After");
    // Both sides of the comparison load: the source and this item's own result.
    await win.waitFor(
      `const o = document.querySelector('[data-testid=original-player]'), e = document.querySelector('[data-testid=enhanced-player]');
       return !!o && !!e && o.readyState >= 2 && e.readyState >= 2 && decodeURIComponent(e.currentSrc).includes(arguments[0]);`,
      { args: [basename(item.outputPath)], timeoutMs: 30000 },
    );
    assert.ok(await win.execute("return document.body.innerText.includes(arguments[0]);", [basename(item.inputPath)]));
    await input.keys("Escape");
    await win.waitFor("return !document.querySelector('[data-testid=enhanced-player]');");
  }
  await emptyQueue();
});

test("a file that is not a video fails and is marked, and the queue goes on with the next", async () => {
  const notVideo = join(work.path, "tapes", "label scan.mp4");
  writeFileSync(notVideo, "this is the tape's label, typed out, not a video\n");
  const clip = makeClip(join(work.path, "tapes", "after the label.mp4"), { seconds: 2, width: 64, height: 48, fps: 10, audio: false });
  await forgetOrder();
  await dropFiles([notVideo, clip]);
  await waitForStates(["failed", "done"]);
  const [failed, done] = (await record()).items;
  assert.ok(failed.error && failed.error.length > 0, "the failed item says why");
  assert.equal(failed.outputPath === undefined || !existsSync(failed.outputPath), true, "no output for the failed item");
  assert.ok(statSync(done.outputPath).size > 0);
  assert.deepEqual(await order(), [done.id], "only the video reached the runners");
  await win.waitFor("const row = document.querySelector('.queue-item--failed'); return !!row && row.textContent.includes(arguments[0]) && row.textContent.includes('Retry');", {
    args: [failed.error],
  });
  await shoot("4-failed");
  await emptyQueue();
});

// The render folders kept for resuming, with how many finished segments each holds.
function keptRenders() {
  const renders = join(desktop.home, "cache", "kestrova", "renders");
  if (!existsSync(renders)) return [];
  return readdirSync(renders).flatMap((key) => {
    const state = join(renders, key, "state.json");
    return existsSync(state) ? [{ folder: join(renders, key), pieces: JSON.parse(readFileSync(state, "utf8")).pieces.length }] : [];
  });
}

async function answerCloseQuestion(keys) {
  const found = await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", questionPattern], { timeoutMs: 20000 });
  const question = found.trim().split("\n")[0];
  await desktop.xdotool("windowfocus", "--sync", question).catch(() => {});
  await desktop.xdotool("key", "--window", question, keys);
}

test("closing during the second item keeps its segments; the next start asks, and the item restores only what it had left", async () => {
  const segmentFrames = 10;
  const framesPerClip = 60; // six segments each
  const clips = ["reel one.mp4", "reel two.mp4", "reel three.mp4"].map((name) =>
    makeClip(join(work.path, "reels", name), { seconds: framesPerClip / 10, width: 64, height: 48, fps: 10, audio: false }),
  );
  assert.deepEqual(await states(), [], "the queue starts empty");
  await forgetOrder();
  // Added through the page's own bridge, with a short segment length the page never sets itself,
  // so that a tiny clip has several segments to resume from.
  const added = await win.settle("return await window.__KESTROVA_IPC__.invoke('queue_add', arguments[0]);", [
    { inputPaths: clips, exportDir: "", scale: 2, deinterlace: false, preset: "lowres", targetFps: null, segmentFrames },
  ]);
  assert.ok(added.ok, JSON.stringify(added));
  const ids = added.ok.items.map((item) => item.id);
  const runsBefore = frameRuns().length;

  // The second item has finished two segments: pause, then resume from them.
  const segments = framesPerClip / segmentFrames;
  await win.waitFor("return window.__q.record.items[1].state === 'rendering';", { timeoutMs: renderTimeoutMs });
  for (let i = 0; i < 1200 && frameRuns().length < runsBefore + segments + 3; i++) await sleep(100);
  // One runner run per segment, each given the segment's frames but those that hold the picture
  // before them (restored once): what a whole render of this clip gives the runners.
  const wholeRender = frameRuns().slice(runsBefore, runsBefore + segments);
  await clickQueueButton(null, "Pause");
  await win.waitFor("return window.__q.record.paused && window.__q.record.items[1].state === 'stopped';", { timeoutMs: 30000 });
  await win.waitFor("return !!document.querySelector('.queue-item--stopped') && document.querySelector('.queue-item--stopped').textContent.includes('Resume');");
  await shoot("5-stopped");
  await sleep(1000);
  await clickQueueButton(null, "Resume");
  await win.waitFor("return window.__q.record.items[1].state === 'rendering';", { timeoutMs: 30000 });
  const resumedAt = frameRuns().length;
  for (let i = 0; i < 600 && frameRuns().length < resumedAt + 2; i++) await sleep(100);

  // Closing asks first; stopping ends the application with the item's finished segments kept.
  await desktop.xdotool("mousemove", "--window", await input.windowId(), 24, 20, "click", 1);
  await answerCloseQuestion("alt+s");
  await desktop.waitForApplicationExit(60000);
  await win.close().catch(() => {});
  win = undefined;
  const saved = JSON.parse(readFileSync(join(desktop.home, "data", "kestrova", "queue.json"), "utf8"));
  assert.deepEqual(saved.items.map((item) => item.state), ["done", "stopped", "waiting"]);
  const kept = keptRenders();
  assert.equal(kept.length, 1, JSON.stringify(kept));
  const keptSegments = kept[0].pieces;
  assert.ok(keptSegments >= 2 && keptSegments < framesPerClip / segmentFrames, `segments kept: ${keptSegments}`);
  const runsAtClose = frameRuns().length;

  // The next start shows the queue as it was, and asks.
  await startWindow();
  await win.waitFor("return document.body.innerText.includes('Continue the Queue?');", { timeoutMs: 30000 });
  assert.deepEqual(await states(), ["done", "stopped", "waiting"]);
  assert.equal((await record()).paused, true, "loaded paused");
  await shoot("6-startup-question");
  await win.execute("[...document.querySelectorAll('button')].find((button) => button.textContent.trim() === 'Continue Queue').click();");
  await waitForStates(["done", "done", "done"]);
  assert.deepEqual(await order(), ids.slice(1), "the second item, then the third");

  // After the start, the second item's runners were given only the frames it had left, then the
  // third item's all of its own.
  const runsAfter = frameRuns().slice(runsAtClose);
  assert.deepEqual(runsAfter, [...wholeRender.slice(keptSegments), ...wholeRender],
    `runs after the start (${keptSegments} segments kept, a whole render runs ${wholeRender.join(",")})`);
  for (const item of (await record()).items) assert.ok(statSync(item.outputPath).size > 0, `${item.outputPath} is written`);
  assert.deepEqual(keptRenders(), [], "the finished renders leave no kept segments");
});
