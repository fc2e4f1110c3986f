// The window as the user gets it: size, title, the page from the embedded assets, served from the
// application's own origin with the right types, and 404 for what is not there.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { saveScreenshot } from "./fixtures.mjs";

let desktop;
let win;

before(async () => {
  desktop = await DesktopSession.start();
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
});

function embeddedFiles() {
  const lines = readFileSync(process.env.KESTROVA_ASSET_MANIFEST, "utf8").trim().split("\n");
  const folder = lines[0].split("\t")[1];
  return lines.slice(1).map((line) => {
    const path = line.split("\t")[0];
    return { path, sha256: createHash("sha256").update(readFileSync(join(folder, path))).digest("hex") };
  });
}

const expectedType = {
  html: "text/html", js: "text/javascript", css: "text/css", png: "image/png", mp4: "video/mp4", svg: "image/svg+xml",
};

test("the window opens on the application's page at 1240×840 and is titled Kestrova", async () => {
  assert.deepEqual(await win.execute("return [window.innerWidth, window.innerHeight]"), [1240, 840]);
  assert.equal(await win.execute("return location.href"), "kestrova://app/index.html");
  assert.equal(await win.execute("return document.title"), "Kestrova — AI Video Restoration");
  const id = (await desktop.xdotool("search", "--onlyvisible", "--name", "^Kestrova$")).trim().split("\n");
  assert.equal(id.length, 1, "exactly one window named Kestrova");
  saveScreenshot("window-at-start", await win.screenshot());
});

test("every embedded file is served under its path, byte for byte, with its content type", async () => {
  const files = embeddedFiles();
  assert.ok(files.some((file) => file.path === "/index.html"));
  const served = await win.settle(
    `const results = [];
     for (const path of args[0]) {
       const reply = await fetch(path);
       const digest = await crypto.subtle.digest("SHA-256", await reply.arrayBuffer());
       const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
       results.push({ path, status: reply.status, type: reply.headers.get("content-type"), sha256: hex });
     }
     return results;`,
    [files.map((file) => file.path)],
  );
  assert.ok(served.ok, JSON.stringify(served.err));
  for (const [index, file] of files.entries()) {
    const answer = served.ok[index];
    assert.equal(answer.status, 200, file.path);
    assert.equal(answer.sha256, file.sha256, `${file.path} differs from the build output`);
    const extension = file.path.split(".").pop();
    if (expectedType[extension]) assert.match(answer.type, new RegExp(`^${expectedType[extension]}`), file.path);
  }
});

test("the page's scripts, styles and images all loaded from its own origin", async () => {
  const resources = await win.execute(
    `return performance.getEntriesByType("resource").map((entry) => entry.name)
       .concat([...document.querySelectorAll("script[src], link[rel=stylesheet]")].map((node) => node.src || node.href));`,
  );
  assert.ok(resources.length > 0);
  for (const url of resources.filter((name) => !name.startsWith("http://127.0.0.1"))) {
    assert.match(url, /^kestrova:\/\/app\//, url);
  }
  const styled = await win.execute("return getComputedStyle(document.body).backgroundColor");
  assert.equal(styled, "rgb(9, 9, 11)");
});

test("unknown paths answer 404 and relative URLs resolve against the page", async () => {
  const answers = await win.settle(
    `const status = async (url) => (await fetch(url)).status;
     return [await status("/no/such/file.js"), await status("no-such.css"), await status("/assets/"),
             await status("index.html"), await status("./index.html?query=1")];`,
  );
  assert.deepEqual(answers.ok, [404, 404, 404, 200, 200]);
});

test("the window cannot be made smaller than 980×700", async () => {
  const id = (await desktop.xdotool("search", "--onlyvisible", "--name", "^Kestrova$")).trim();
  await desktop.xdotool("windowsize", id, 600, 400);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const [width, height] = await win.execute("return [window.innerWidth, window.innerHeight]");
  assert.ok(width >= 980 && height >= 700, `inner size ${width}×${height}`);
  await desktop.xdotool("windowsize", id, 1240, 840);
});

// WebKitWebDriver ends its session when the page's process crashes, so this runs last and watches
// the processes: the window starts a new web process for its page at once.
test("the page comes back on a new web process when its web process crashes", async () => {
  const webProcesses = () => desktop.processes().filter((entry) => entry.name === "WebKitWebProcess").map((e) => e.pid);
  const crashed = webProcesses();
  assert.ok(crashed.length >= 1, "no web process found");
  for (const pid of crashed) process.kill(pid, "SIGKILL");
  const deadline = Date.now() + 30000;
  while (!webProcesses().some((pid) => !crashed.includes(pid))) {
    if (Date.now() > deadline) throw new Error("no new web process for the page");
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(desktop.applicationPids().length, 1, "the application itself keeps running");
});
