// What needs real input (WebDriver cannot click or type in this WebKit port; xdotool can): files
// dropped on the window reach the page with their paths, also during a render; a press on the
// page's drag region (the sidebar below the render queue) moves the window; the native open dialog answers with the chosen file, files
// or folder, or null when cancelled.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { makeClip, makeToolFolder, tempFolder, saveScreenshot } from "./fixtures.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let desktop;
let win;
let work;
let windowId;
let clips;
// What renders while files are dropped: long enough (two minutes of the runners' delay) that the
// render is surely still going when the drop has been checked, however busy the machine is.
let longClip;
// The title GTK gives the open dialog when the page passes none.
const openDialogTitle = "Open";

before(async () => {
  work = tempFolder();
  makeToolFolder(work.path);
  clips = [
    makeClip(join(work.path, "Dropped Clips ü", "first clip.mp4"), { seconds: 3, width: 64, height: 48, fps: 10 }),
    makeClip(join(work.path, "Dropped Clips ü", "second clip.mp4"), { seconds: 2 }),
  ];
  longClip = makeClip(join(work.path, "long render.mp4"), { seconds: 40, width: 64, height: 48, fps: 10 });
  desktop = await DesktopSession.start({ workingDirectory: work.path, extraEnv: { STANDIN_DELAY: "0.3" } });
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
  windowId = (await desktop.xdotool("search", "--onlyvisible", "--name", "^Kestrova$")).trim();
  await win.settle(
    `window.__testDrops = [];
     await window.__KESTROVA_IPC__.listen("shell.drag-drop", (e) => window.__testDrops.push(e));`,
  );
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
  work?.remove();
});

async function windowPosition() {
  const text = await desktop.xdotool("getwindowgeometry", windowId);
  const [, x, y] = text.match(/Position: (-?\d+),(-?\d+)/);
  return { x: Number(x), y: Number(y) };
}

// Presses at `from`, moves in small steps to `to` and releases there (screen coordinates).
async function pressMoveRelease(from, to, steps = 12) {
  await desktop.xdotool("mousemove", from.x, from.y);
  await sleep(200);
  await desktop.xdotool("mousedown", 1);
  await sleep(300);
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    await desktop.xdotool("mousemove", x, y);
    await sleep(80);
  }
  await sleep(300);
  await desktop.xdotool("mouseup", 1);
}

test("files dropped on the window reach the page with their paths, also during a render", async () => {
  // A render runs meanwhile; the drop must not wait for it.
  await win.execute(
    `window.__testRender = window.__KESTROVA_IPC__.invoke("upscale_video", { inputPath: arguments[0],
       outputPath: arguments[1], scale: 2, deinterlace: false, preset: "vhs", targetFps: null })
       .then((ok) => ({ ok }), (err) => ({ err }));`,
    [longClip, work.path],
  );
  await win.waitFor("return true;");

  const source = desktop.spawn(process.env.KESTROVA_DRAG_SOURCE, clips);
  const sourceId = (await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^kestrova drag source$"])).trim();
  await desktop.xdotool("windowmove", "--sync", sourceId, 1350, 100);
  await sleep(500);
  await pressMoveRelease({ x: 1450, y: 200 }, { x: 700, y: 420 });
  await win.waitFor("return window.__testDrops.some((e) => e.payload.type === 'drop');", { timeoutMs: 15000 });
  source.kill("SIGTERM");

  const drops = JSON.parse(await win.execute("return JSON.stringify(window.__testDrops);"));
  const types = drops.map((e) => e.payload.type);
  assert.equal(types[0], "enter");
  assert.ok(types.includes("over"), types.join(","));
  const drop = drops.find((e) => e.payload.type === "drop");
  assert.deepEqual(Object.keys(drop), ["event", "payload"]);
  assert.equal(drop.event, "shell.drag-drop");
  assert.deepEqual(Object.keys(drop.payload), ["type", "paths", "position"]);
  assert.deepEqual(drop.payload.paths, clips);
  assert.ok(Math.abs(drop.payload.position.x - 700) <= 2 && Math.abs(drop.payload.position.y - 420) <= 2,
    JSON.stringify(drop.payload.position));
  for (const event of drops.filter((e) => e.payload.type === "over")) assert.deepEqual(event.payload.paths, clips);

  // The page put both dropped files in the render queue while the render went on (the queue
  // waits for that render to end).
  await win.waitFor("return document.querySelectorAll('[data-testid=queue-item]').length === 2 && document.body.innerText.includes('first clip.mp4');", { timeoutMs: 20000 });
  saveScreenshot("after-drop", await win.screenshot());
  const render = await win.settle("return await Promise.race([window.__testRender.then(() => 'settled'), new Promise((r) => setTimeout(() => r('running'), 10))]);");
  assert.equal(render.ok, "running", "the render should still be running when the drop arrived");
  // The queue is paused and emptied before the render ends, so that nothing renders afterwards.
  const emptied = await win.settle(
    `const ipc = window.__KESTROVA_IPC__;
     const queue = await ipc.invoke("queue_pause", {});
     for (const item of queue.items) await ipc.invoke("queue_remove", { id: item.id });
     await ipc.invoke("cancel_render");
     await window.__testRender;
     return (await ipc.invoke("queue_list", {})).items.length;`,
  );
  assert.equal(emptied.ok, 0, JSON.stringify(emptied));
  await win.waitFor("return document.querySelectorAll('[data-testid=queue-item]').length === 0;");
});

test("a press on the page's drag region moves the window", async () => {
  const before = await windowPosition();
  // The sidebar below its preset cards and the (empty) render queue is a drag region of the page.
  const queueBottom = await win.execute("return document.querySelector('[data-testid=queue-panel]').getBoundingClientRect().bottom;");
  assert.ok(queueBottom < 650, `the empty render queue ends at ${queueBottom}, leaving the sidebar below it`);
  await pressMoveRelease({ x: before.x + 130, y: before.y + 700 }, { x: before.x + 330, y: before.y + 800 }, 10);
  await sleep(500);
  const after = await windowPosition();
  assert.ok(Math.abs(after.x - before.x - 200) <= 10 && Math.abs(after.y - before.y - 100) <= 10,
    `moved from ${JSON.stringify(before)} to ${JSON.stringify(after)}`);
  const refused = await win.settle("return await window.__KESTROVA_IPC__.invoke('shell.start_dragging', {});");
  assert.match(refused.err, /^Cannot start dragging: the primary mouse button is not held down$/);
  await desktop.xdotool("windowmove", "--sync", windowId, 0, 0);
});

// Screen position of a point inside a page element: `at` is a fraction of its width and height.
async function screenPointIn(selector, at = { x: 0.5, y: 0.5 }) {
  const rect = await win.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };", [selector]);
  const origin = await windowPosition();
  return { x: Math.round(origin.x + rect.x + rect.w * at.x), y: Math.round(origin.y + rect.y + rect.h * at.y) };
}

// The visible windows whose title is `title`.
async function windowsTitled(title) {
  const found = await desktop.xdotool("search", "--onlyvisible", "--name", `^${title}$`).catch(() => "");
  return found.split("\n").filter((id) => id.trim() !== "");
}

test("the empty drop zone opens the file dialog when clicked and moves the window when dragged", async () => {
  await win.execute("document.querySelector('[aria-label=\"Remove video\"]')?.click();");
  await win.waitFor("return !!document.querySelector('[data-testid=drop-zone]');");
  // Above the box in the middle: the zone itself, not its sample button.
  const inZone = await screenPointIn("[data-testid=drop-zone]", { x: 0.5, y: 0.1 });

  const before = await windowPosition();
  await pressMoveRelease(inZone, { x: inZone.x - 150, y: inZone.y + 80 }, 10);
  await sleep(500);
  const after = await windowPosition();
  assert.ok(Math.abs(after.x - before.x + 150) <= 10 && Math.abs(after.y - before.y - 80) <= 10,
    `moved from ${JSON.stringify(before)} to ${JSON.stringify(after)}`);
  await sleep(1000);
  assert.deepEqual(await windowsTitled(openDialogTitle), [], "a drag does not also open the dialog");

  // A click that arrives while the window manager is still settling the move is lost on a busy
  // machine: it is repeated (the page opens one dialog at a time) until a dialog shows.
  let dialogs = "";
  for (let attempt = 0; attempt < 3 && dialogs === ""; attempt++) {
    const clickAt = await screenPointIn("[data-testid=drop-zone]", { x: 0.5, y: 0.1 });
    await desktop.xdotool("mousemove", clickAt.x, clickAt.y);
    await sleep(200);
    await desktop.xdotool("click", 1);
    dialogs = (await desktop
      .run("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${openDialogTitle}$`], { timeoutMs: 20000 })
      .catch(() => "")).trim();
  }
  assert.notEqual(dialogs, "", "the click opened the file dialog");
  for (let attempt = 0; attempt < 10 && (await windowsTitled(openDialogTitle)).length > 0; attempt++) {
    await desktop.xdotool("windowfocus", "--sync", dialogs.split("\n")[0]).catch(() => {});
    await desktop.xdotool("key", "Escape");
    await sleep(500);
  }
  await desktop.xdotool("windowmove", "--sync", windowId, 0, 0);
});

// Opens the dialog from the page, finds it on screen and answers it with keys: `path` typed into
// its location entry, or Escape when there is none. A busy machine may still be filling the
// dialog when the first keys arrive, so the keys are sent again until the dialog has answered.
async function answerDialog(options, path) {
  await win.execute(
    `window.__testDialog = undefined;
     window.__KESTROVA_IPC__.invoke("shell.open_dialog", arguments[0])
       .then((ok) => { window.__testDialog = { ok }; }, (err) => { window.__testDialog = { err }; });`,
    [options],
  );
  const dialogId = (await desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${options.title}$`])).trim().split("\n")[0];
  for (let attempt = 0; attempt < 4; attempt++) {
    await sleep(1000);
    await desktop.xdotool("windowfocus", "--sync", dialogId).catch(() => {});
    if (path === undefined) {
      await desktop.xdotool("key", "Escape");
    } else {
      await desktop.xdotool("key", "ctrl+l");
      await sleep(500);
      await desktop.xdotool("key", "ctrl+a");
      await desktop.xdotool("type", "--delay", 15, path);
      await sleep(500);
      await desktop.xdotool("key", "Return");
    }
    const deadline = Date.now() + 8000;
    while (Date.now() < deadline) {
      const answer = await win.execute("return window.__testDialog === undefined ? null : JSON.stringify(window.__testDialog);");
      if (answer !== null) return JSON.parse(answer);
      await sleep(200);
    }
  }
  throw new Error(`the dialog "${options.title}" did not answer`);
}

test("the native open dialog answers with the chosen file, the chosen files, a folder, or null", async () => {
  // Typed paths stay ASCII: xdotool types other characters through temporary key mappings that a
  // busy X server does not always honour. (Other tests cover paths with such characters.)
  const folder = join(work.path, "dialog picks");
  const picks = [makeClip(join(folder, "pick one.mp4"), { seconds: 1 }), makeClip(join(folder, "pick two.mp4"), { seconds: 1 })];
  const fileOptions = { directory: false, multiple: false, title: "Open Video", filters: [{ name: "Video", extensions: ["mp4", "mov"] }] };
  assert.deepEqual(await answerDialog(fileOptions, picks[1]), { ok: picks[1] });
  assert.deepEqual(await answerDialog(fileOptions), { ok: null });

  const folderOptions = { directory: true, multiple: false, title: "Choose Export Folder" };
  assert.deepEqual(await answerDialog(folderOptions, `${folder}/`), { ok: folder });

  const manyOptions = { directory: false, multiple: true, title: "Open Videos" };
  assert.deepEqual(await answerDialog(manyOptions, picks[0]), { ok: [picks[0]] });
});
