// What outlives the window: the page's local storage survives a restart (it is kept in the user's
// data folder); the window's close button ends the application; a video named on the command line
// opens in the page at start.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { DesktopSession, executable, ipcReady } from "./desktop_session.mjs";
import { makeClip, tempFolder, saveScreenshot } from "./fixtures.mjs";

let desktop;
let files;

before(async () => {
  files = tempFolder();
  desktop = await DesktopSession.start();
});

after(async () => {
  await desktop?.stop();
  files?.remove();
});

const probe = process.env.KESTROVA_STORAGE_PROBE;

// WebKit gives a view driven by WebDriver an ephemeral session of its own, so persistence is
// checked with the probe, which builds the web view exactly as the application does.
test("local storage of the page survives a restart of the web view's process", async () => {
  const value = "/home/someone/Exported Videos ü";
  assert.equal((await desktop.run(probe, ["get", "kestrova_export_dir"])).trim(), "null");
  assert.equal((await desktop.run(probe, ["set", "kestrova_export_dir", value])).trim(), '"ok"');
  assert.equal((await desktop.run(probe, ["get", "kestrova_export_dir"])).trim(), JSON.stringify(value));
  const storage = join(desktop.home, "data", "kestrova", "storage");
  const stored = readdirSync(storage, { recursive: true }).filter((name) => name.endsWith("localstorage.sqlite3"));
  assert.equal(stored.length, 1, `local storage files under ${storage}: ${stored}`);
});

test("the application keeps its web data in the user's data folder and quits with its window", async () => {
  const app = desktop.spawn(executable, []);
  const exited = new Promise((resolve) => app.on("exit", (code, signal) => resolve({ code, signal })));
  const salt = join(desktop.home, "data", "kestrova", "storage", "salt");
  const deadline = Date.now() + 60000;
  let id = "";
  while (Date.now() < deadline && (!existsSync(salt) || id === "")) {
    id = (await desktop.xdotool("search", "--onlyvisible", "--name", "^Kestrova$").catch(() => "")).trim();
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.ok(existsSync(salt), "no web data folder");
  await new Promise((resolve) => setTimeout(resolve, 1000));
  // The close button is the first of the window buttons over the page's top-left corner.
  await desktop.xdotool("mousemove", "--window", id, 24, 20, "click", 1);
  const outcome = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve("still running"), 20000))]);
  assert.deepEqual(outcome, { code: 0, signal: null });
});

test("a video named on the command line opens in the page", async () => {
  const clip = makeClip(join(files.path, "Start Here", "opening clip.mp4"), { seconds: 3 });
  const win = await desktop.openWindow([clip]);
  try {
    await win.waitFor(ipcReady);
    await win.waitFor("return document.body.innerText.includes('opening clip.mp4');", { timeoutMs: 30000 });
    await win.waitFor(
      `const video = document.querySelector("video");
       return !!video && video.src.startsWith("http://127.0.0.1:") && video.readyState >= 2;`,
      { timeoutMs: 30000 },
    );
    saveScreenshot("opened-from-command-line", await win.screenshot());
  } finally {
    await win.close();
  }
});
