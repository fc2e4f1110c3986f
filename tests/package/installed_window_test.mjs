// The installed program's window, run by an ordinary user (tests/package/install_test.sh starts
// this as that user): it opens under Xvfb from KESTROVA_EXECUTABLE (/usr/bin/kestrova), plays the
// sample clip it installed, and renders a preview with the real CPU runner from its installed
// tool folder. Screenshots go to KESTROVA_TEST_OUTPUT.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { DesktopSession, executable, ipcReady } from "../shell/window/desktop_session.mjs";

let desktop;
let win;

before(async () => {
  desktop = await DesktopSession.start();
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
});

function shoot(name, png) {
  const folder = process.env.KESTROVA_TEST_OUTPUT;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `installed-${name}.png`), png);
}

async function clickButton(label, timeoutMs = 30000) {
  const find = `const found = [...document.querySelectorAll("button")].find(
                  (button) => !button.disabled && button.textContent.trim().startsWith(arguments[0])) ?? null;`;
  await win.waitFor(`${find} return found !== null;`, { args: [label], timeoutMs });
  await win.execute(`${find} found.click();`, [label]);
}

test("the installed window plays its sample and renders a preview with the installed runner", async () => {
  assert.equal(executable, "/usr/bin/kestrova");
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
  assert.equal(await win.execute("return window.__KESTROVA_IPC__.samplePath;"), "/usr/share/kestrova/demo_sample.mp4");

  await clickButton("Try with sample video");
  await win.waitFor("const node = document.querySelector('.file-name__text'); return !!node && node.textContent === 'demo_sample.mp4';");
  await win.waitFor("const video = document.querySelector('video'); return !!video && video.readyState >= 2;");
  shoot("1-sample", await win.screenshot());

  // The preview starts at the playhead: near the end, so that the real runner has few frames to do.
  await win.settle(`const video = document.querySelector('video');
    video.pause();
    video.currentTime = 6.8;
    await new Promise((resolve) => video.addEventListener('seeked', resolve, { once: true }));`);
  await clickButton("3s Quick Preview");
  await win.waitFor(
    "return document.body.innerText.includes('Before / After Comparison') || document.querySelector('#progress-dialog-title')?.textContent?.includes('Failed');",
    { timeoutMs: 600000 },
  );
  const failure = await win.execute("return document.querySelector('.dialog-subtitle')?.textContent ?? null;");
  assert.equal(failure, null, `the preview failed: ${failure}`);
  const widths = "return ['original-player', 'enhanced-player'].map((id) => document.querySelector(`[data-testid=${id}]`)?.videoWidth ?? 0);";
  await win.waitFor(`const [a, b] = (() => { ${widths} })(); return a > 0 && b > 0;`, { timeoutMs: 60000 });
  assert.deepEqual(await win.execute(widths), [640, 1280]);
  shoot("2-preview", await win.screenshot());
});
