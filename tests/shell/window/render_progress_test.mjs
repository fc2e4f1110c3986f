// Renders from the real window with the real ffmpeg and the stand-in AI runners: their progress
// reaches the page's listeners as "render-progress" events whose payload is the record, the
// results settle the page's promises, and the window stays responsive while a render runs or a
// probe waits for ffprobe.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { installGatedFfprobe, makeClip, makeToolFolder, tempFolder } from "./fixtures.mjs";

const progressKeys = ["stage", "percent", "current_frame", "total_frames", "fps", "eta_seconds", "reused_frames"];

let desktop;
let win;
let work;
let clip;
// Rendered only to be cancelled: long enough that the cancel surely finds it running.
let longClip;
let probeGate;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  work = tempFolder();
  makeToolFolder(work.path);
  probeGate = join(work.path, "hold-probe");
  installGatedFfprobe(work.path, probeGate);
  clip = makeClip(join(work.path, "clips", "home video.mp4"), { seconds: 4, width: 64, height: 48, fps: 10 });
  longClip = makeClip(join(work.path, "clips", "long home video.mp4"), { seconds: 30, width: 64, height: 48, fps: 10 });
  // Each stand-in frame takes a moment, so that a render lasts long enough to be watched.
  desktop = await DesktopSession.start({ workingDirectory: work.path, extraEnv: { STANDIN_DELAY: "0.05" } });
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
  work?.remove();
});

// Runs one command with a listener attached; the events come back as the page received them.
async function renderWithListener(cmd, args) {
  const settled = await win.settle(
    `const events = [];
     const unlisten = await window.__KESTROVA_IPC__.listen("render-progress", (e) => events.push(JSON.stringify(e)));
     let outcome;
     try { outcome = { ok: JSON.stringify(await window.__KESTROVA_IPC__.invoke(args[0], args[1])) }; }
     catch (error) { outcome = { err: error }; }
     await new Promise((resolve) => setTimeout(resolve, 300));
     unlisten();
     return { outcome, events };`,
    [cmd, args],
  );
  assert.ok(settled.ok, JSON.stringify(settled.err));
  return { outcome: settled.ok.outcome, events: settled.ok.events.map((text) => JSON.parse(text)) };
}

function assertProgressEvents(events) {
  assert.ok(events.length >= 3, `only ${events.length} progress events`);
  for (const event of events) {
    assert.deepEqual(Object.keys(event), ["event", "payload"]);
    assert.equal(event.event, "render-progress");
    assert.deepEqual(Object.keys(event.payload), progressKeys);
    assert.equal(typeof event.payload.stage, "string");
    assert.ok(event.payload.percent >= 0 && event.payload.percent <= 100, `percent ${event.payload.percent}`);
    for (const key of ["current_frame", "total_frames", "eta_seconds", "reused_frames"]) assert.ok(Number.isInteger(event.payload[key]), key);
  }
}

test("a preview render delivers progress events and resolves with its clips", async () => {
  const { outcome, events } = await renderWithListener("render_preview", {
    inputPath: clip, startSec: 0.5, scale: 2, deinterlace: true, preset: "vhs", targetFps: null,
  });
  assert.equal(outcome.err, undefined, outcome.err);
  const preview = JSON.parse(outcome.ok);
  assert.deepEqual(Object.keys(preview), ["original_path", "enhanced_path", "duration", "output_width", "output_height"]);
  assert.ok(existsSync(preview.original_path) && existsSync(preview.enhanced_path));
  assert.equal(preview.output_width, 128);
  assertProgressEvents(events);
});

test("a full render delivers progress events and resolves with the output path", async () => {
  const out = join(work.path, "exports");  // an export folder the user picked
  mkdirSync(out);
  const { outcome, events } = await renderWithListener("upscale_video", {
    inputPath: clip, outputPath: out, scale: 2, deinterlace: false, preset: "lowres", targetFps: null,
  });
  assert.equal(outcome.err, undefined, outcome.err);
  const written = JSON.parse(outcome.ok);
  assert.equal(typeof written, "string");
  assert.ok(written.startsWith(out), written);
  assert.ok(existsSync(written));
  assertProgressEvents(events);
  assert.ok(events.some((event) => event.payload.stage !== events[0].payload.stage), "one stage only");
});

test("while a render runs the window answers at once, and a cancel ends the render", async () => {
  const settled = await win.settle(
    `const ipc = window.__KESTROVA_IPC__;
     let firstEvent;
     const progressed = new Promise((resolve) => { firstEvent = resolve; });
     const unlisten = await ipc.listen("render-progress", () => firstEvent());
     const render = ipc.invoke("upscale_video", { inputPath: args[0], outputPath: args[1], scale: 4,
       deinterlace: false, preset: "anime", targetFps: null }).then((ok) => ({ ok }), (err) => ({ err }));
     await progressed;
     const started = performance.now();
     const capabilities = await ipc.invoke("get_system_capabilities");
     const answerMs = performance.now() - started;
     const cancel = await ipc.invoke("cancel_render");
     const outcome = await render;
     unlisten();
     return { answerMs, os: capabilities.os, cancel, outcome };`,
    [longClip, work.path],
  );
  assert.ok(settled.ok, JSON.stringify(settled.err));
  const { answerMs, os, cancel, outcome } = settled.ok;
  assert.equal(os, "linux");
  assert.equal(cancel, null);
  assert.deepEqual(outcome, { err: "Upscale cancelled by user" });
  console.log(`a command answered in ${answerMs.toFixed(1)} ms while a render ran`);
});

test("while a probe waits for ffprobe the window answers other requests at once", async () => {
  writeFileSync(probeGate, "");
  await win.execute(
    `window.__testProbe = { settled: false };
     window.__KESTROVA_IPC__.invoke("probe_video", { path: arguments[0] })
       .then((ok) => ({ ok }), (err) => ({ err }))
       .then((outcome) => { window.__testProbe = { settled: true, outcome }; });`,
    [clip],
  );
  for (let i = 0; i < 200 && !existsSync(`${probeGate}.waiting`); i++) await sleep(50);
  assert.ok(existsSync(`${probeGate}.waiting`), "the probe's ffprobe did not start");

  const answered = await win.settle(
    `const started = performance.now();
     const capabilities = await window.__KESTROVA_IPC__.invoke("get_system_capabilities");
     return { os: capabilities.os, probeSettled: window.__testProbe.settled, answerMs: performance.now() - started };`,
  );
  const { answerMs, ...outcome } = answered.ok;
  assert.deepEqual(outcome, { os: "linux", probeSettled: false }, "answered while the probe still waited");
  console.log(`a command answered in ${answerMs.toFixed(1)} ms while a probe waited for ffprobe`);

  rmSync(probeGate);
  await win.waitFor("return window.__testProbe.settled;", { timeoutMs: 30000 });
  const probe = await win.execute("return window.__testProbe.outcome;");
  assert.equal(probe.ok?.name, "home video.mp4", JSON.stringify(probe));
  assert.equal(probe.ok.width, 64);
});

test("a render of a missing file rejects with the pipeline's text", async () => {
  const { outcome } = await renderWithListener("render_preview", {
    inputPath: "/no/such/video.mp4", startSec: 0, scale: 2, deinterlace: false,
  });
  assert.deepEqual(outcome, { err: "File does not exist: /no/such/video.mp4" });
});
