// The page's bridge to the native side in the real window: commands reach the command table and
// settle their promises with the result or the error text as a plain string; shell facilities have
// names of their own; only the page's own script may invoke; navigation never leaves the page.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { makeClip, tempFolder } from "./fixtures.mjs";

let desktop;
let win;
let files;
let openedLog;

// A stand-in web browser: the system's handler for web addresses writes each address it gets.
function installFakeBrowser(home) {
  openedLog = join(home, "opened-addresses.txt");
  const script = join(home, "fake-browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  writeFileSync(
    join(home, "data", "applications", "kestrova-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(home, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=kestrova-test-browser.desktop\nx-scheme-handler/https=kestrova-test-browser.desktop\n",
  );
}

before(async () => {
  files = tempFolder();
  makeClip(join(files.path, "clip.mp4"), { seconds: 2 });
  desktop = await DesktopSession.start({ prepareHome: installFakeBrowser });
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
  files?.remove();
});

// The result travels back as JSON text, so that key order is the page's and not the driver's.
async function invoke(cmd, args) {
  const settled = await win.settle(
    `try { return { text: JSON.stringify(await window.__KESTROVA_IPC__.invoke(args[0], args[1])) }; }
     catch (error) { throw error; }`,
    [cmd, args],
  );
  return "ok" in settled ? { ok: JSON.parse(settled.ok.text) } : settled;
}

test("get_system_capabilities resolves with the record, keys in order", async () => {
  const { ok, err } = await invoke("get_system_capabilities");
  assert.equal(err, undefined);
  assert.deepEqual(Object.keys(ok), ["os", "arch", "has_apple_silicon", "chip_name"]);
  assert.equal(ok.os, "linux");
  assert.equal(ok.has_apple_silicon, ok.arch === "aarch64");
  assert.equal(typeof ok.chip_name, "string");
  assert.notEqual(ok.chip_name, "");
});

test("probe_video resolves with the facts of a real clip", async () => {
  const path = join(files.path, "clip.mp4");
  const { ok, err } = await invoke("probe_video", { path });
  assert.equal(err, undefined);
  assert.deepEqual(Object.keys(ok), ["name", "path", "size", "duration", "fps", "width", "height", "codec"]);
  assert.equal(ok.name, "clip.mp4");
  assert.equal(ok.path, path);
  assert.equal(ok.width, 160);
  assert.equal(ok.height, 120);
  assert.equal(ok.fps, 25);
  assert.equal(ok.codec, "h264");
  assert.ok(Math.abs(ok.duration - 2) < 0.2, `duration ${ok.duration}`);
});

test("failures reject with the error text as a plain string", async () => {
  const cases = [
    { cmd: "probe_video", args: {}, text: /^Missing argument `path` of command `probe_video`$/ },
    { cmd: "probe_video", args: { path: 42 }, text: /`path`.*`probe_video`/ },
    { cmd: "probe_video", args: { path: "/no/such/clip.mp4" }, text: /^File does not exist: \/no\/such\/clip\.mp4$/ },
    { cmd: "render_preview", args: { inputPath: "/x.mp4", startSec: 0, scale: 2.5, deinterlace: false }, text: /`scale`/ },
    { cmd: "no_such_command", args: {}, text: /^Unknown command: no_such_command$/ },
    { cmd: "Probe_Video", args: { path: "/x" }, text: /^Unknown command: Probe_Video$/ },
    { cmd: "shell.no_such_facility", args: {}, text: /^Unknown command: shell\.no_such_facility$/ },
    { cmd: "shell.open_dialog", args: { directory: "yes", multiple: false }, text: /`directory`.*shell\.open_dialog/ },
  ];
  for (const { cmd, args, text } of cases) {
    const settled = await invoke(cmd, args);
    assert.equal(settled.ok, undefined, `${cmd} resolved`);
    assert.equal(typeof settled.err, "string", `${cmd} rejected with ${JSON.stringify(settled.err)}`);
    assert.match(settled.err, text);
  }
});

test("commands without a result resolve with null, and a missing argument object counts as empty", async () => {
  assert.deepEqual(await invoke("cancel_render", {}), { ok: null });
  assert.deepEqual(await win.settle("return await window.__KESTROVA_IPC__.invoke('cancel_render');"), { ok: null });
});

test("messages that do not come from the page's own bridge are refused", async () => {
  const refused = await win.settle(
    `const channel = window.webkit.messageHandlers.kestrova;
     const replies = [];
     for (const message of [
       JSON.stringify({ cmd: "get_system_capabilities", args: {} }),
       JSON.stringify({ nonce: "guess", cmd: "get_system_capabilities", args: {} }),
       "not json",
       { cmd: "get_system_capabilities" },
     ]) {
       replies.push(JSON.parse(await channel.postMessage(message)));
     }
     return replies;`,
  );
  assert.equal(refused.ok.length, 4);
  for (const reply of refused.ok) assert.deepEqual(reply, { err: "Refused: only Kestrova's own page may invoke commands" });
});

test("the bridge object cannot be replaced by the page", async () => {
  const result = await win.execute(
    `const before = window.__KESTROVA_IPC__;
     try { window.__KESTROVA_IPC__ = { invoke: () => "fake" }; } catch (e) {}
     try { window.__KESTROVA_IPC__.invoke = () => "fake"; } catch (e) {}
     return [window.__KESTROVA_IPC__ === before, Object.isFrozen(before), before.platform, typeof before.samplePath];`,
  );
  assert.deepEqual(result, [true, true, "linux", "string"]);
});

test("listen resolves with an unlisten function", async () => {
  const result = await win.settle(
    `const unlisten = await window.__KESTROVA_IPC__.listen("render-progress", () => {});
     const second = await window.__KESTROVA_IPC__.listen("render-progress", () => {});
     unlisten(); second();
     let rejected = null;
     try { await window.__KESTROVA_IPC__.listen("render-progress", "not a function"); } catch (e) { rejected = e; }
     return [typeof unlisten, typeof rejected];`,
  );
  assert.deepEqual(result.ok, ["function", "string"]);
});

test("the web view never leaves its page; web addresses open in the system browser", async () => {
  await win.execute(`location.href = "https://example.com/leave";`);
  await win.execute(`location.href = "file:///etc/hostname";`);
  // A real click (WebDriver cannot click in this port) on a link that opens a new window.
  await win.execute(
    `const link = document.createElement("a");
     link.href = "http://example.com/link"; link.target = "_blank"; link.id = "kestrova-test-link";
     link.style.cssText = "position:fixed;inset:0;z-index:99999;background:rgba(0,0,0,0.01)";
     document.body.appendChild(link);`,
  );
  const id = (await desktop.xdotool("search", "--onlyvisible", "--name", "^Kestrova$")).trim();
  await desktop.xdotool("mousemove", "--window", id, 600, 500, "click", 1);
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline && !(existsSync(openedLog) && readFileSync(openedLog, "utf8").trim().split("\n").length >= 2)) {
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await win.execute(`document.getElementById("kestrova-test-link").remove();`);
  assert.equal(await win.execute("return location.href"), "kestrova://app/index.html");
  assert.deepEqual(await invoke("cancel_render", {}), { ok: null }, "the bridge still answers");
  const opened = existsSync(openedLog) ? readFileSync(openedLog, "utf8").trim().split("\n").sort() : [];
  assert.deepEqual(opened, ["http://example.com/link", "https://example.com/leave"]);
  assert.equal(await win.execute("return window.open('https://example.com/popup')"), null, "no second window");
});
