// Figures for the window (not a test; nothing here fails on a number):
//   - start of the process to the page's first paint
//   - IPC round trip of a command that does nothing (cancel_render)
//   - seeking to the end of a 2 GB video compared with starting at its beginning
//   - resident memory of the shell's processes, idle and while a video plays
//   - progress events at 50 per second and in a burst: delivery lag and memory
//
//   cmake --build <build> --target kestrova_window_bench

import { spawnSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { makeClip, tempFolder } from "./fixtures.mjs";

const ticksPerSecond = 100;
const bootTime = Number(readFileSync("/proc/stat", "utf8").match(/^btime (\d+)$/m)[1]);

function processStartMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return bootTime * 1000 + (Number(fields[19]) / ticksPerSecond) * 1000;
}

function residentKiB(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+)/m)[1]);
  } catch {
    return 0;
  }
}

// Resident memory of the application and the WebKit processes it started, by program.
function memoryReport(label) {
  const byName = {};
  for (const { pid, name } of desktop.processes()) {
    if (name === "WebKitWebDriver" || name === "Xvfb" || name === "dbus-daemon") continue;
    byName[name] = (byName[name] ?? 0) + residentKiB(pid);
  }
  const total = Object.values(byName).reduce((sum, kib) => sum + kib, 0);
  console.log(`resident memory ${label}: ${(total / 1024).toFixed(0)} MiB in all (` +
    Object.entries(byName).map(([name, kib]) => `${name} ${(kib / 1024).toFixed(0)} MiB`).join(", ") + ")");
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${pick(0.5).toFixed(2)} ms, p95 ${pick(0.95).toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms`;
}

// A 2 GB MP4: a short, hard-to-compress clip repeated by stream copy.
function makeBigVideo(folder) {
  const piece = join(folder, "piece.mp4");
  const run = (args) => {
    const result = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-y", ...args], { encoding: "utf8" });
    if (result.status !== 0) throw new Error(result.stderr);
  };
  run(["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=10,noise=alls=40:allf=t",
       "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "12M", "-g", "25", piece]);
  const pieceBytes = statSync(piece).size;
  const loops = Math.ceil((2 * 1000 ** 3) / pieceBytes);
  const big = join(folder, "two gigabytes.mp4");
  run(["-stream_loop", String(loops - 1), "-i", piece, "-c", "copy", "-movflags", "+faststart", big]);
  return { path: big, bytes: statSync(big).size };
}

async function startFigures(label, env) {
  const session = await DesktopSession.start({ extraEnv: env });
  try {
    for (let round = 1; round <= 3; round++) {
      const win = await session.openWindow();
      await win.waitFor(ipcReady);
      await win.waitFor("return performance.getEntriesByType('paint').length > 0;");
      const painted = await win.execute(
        "const paint = performance.getEntriesByType('paint').at(-1); return performance.timeOrigin + paint.startTime;",
      );
      const pid = session.applicationPids()[0];
      console.log(`start ${round} (${label}): page painted ${(painted - processStartMs(pid)).toFixed(0)} ms after the process started`);
      await win.close();
    }
  } finally {
    await session.stop();
  }
}

async function ipcFigures(win) {
  // performance.now() is coarse in WebKit, so whole batches are timed.
  const trips = await win.settle(
    `const ipc = window.__KESTROVA_IPC__; const batches = [];
     for (let i = 0; i < 20; i++) await ipc.invoke("cancel_render");
     for (let batch = 0; batch < 10; batch++) {
       const started = performance.now();
       for (let i = 0; i < 50; i++) await ipc.invoke("cancel_render");
       batches.push((performance.now() - started) / 50);
     }
     return batches;`,
  );
  console.log(`IPC round trip (cancel_render, 10 batches of 50 calls, mean per call): ${stats(trips.ok)}`);
}

async function seekFigures(win, work) {
  console.log("making a 2 GB video ...");
  const big = makeBigVideo(work.path);
  const seek = await win.settle(
    `const video = document.createElement("video");
     video.muted = true;
     document.body.appendChild(video);
     const once = (name) => new Promise((resolve) => video.addEventListener(name, resolve, { once: true }));
     const advanced = (from) => new Promise((resolve) => {
       const started = performance.now();
       const check = () => (video.currentTime > from + 0.1 || performance.now() - started > 20000 ? resolve() : setTimeout(check, 5));
       check();
     });
     video.src = window.__KESTROVA_IPC__.convertFileSrc(args[0]);
     await once("loadedmetadata");
     const measure = async (label, target) => {
       const started = performance.now();
       video.currentTime = target;
       await once("seeked");
       const seekedMs = performance.now() - started;
       // Near the end the element may never report "playing" (too little data ahead), so
       // playback is judged by the clock advancing.
       video.play().catch(() => {});
       await advanced(target);
       const playingMs = performance.now() - started;
       video.pause();
       return { label, target, seekedMs, playingMs, advanced: video.currentTime > target + 0.1 };
     };
     const results = [];
     for (const [label, target] of [["start", 1], ["end", video.duration - 8], ["start", 2], ["end", video.duration - 12]]) {
       results.push(await measure(label, target));
     }
     const duration = video.duration;
     video.remove();
     return { duration, results };`,
    [big.path],
  );
  if (seek.err) console.log(`seeking failed: ${seek.err}`);
  else {
    console.log(`${(big.bytes / 1e9).toFixed(2)} GB video of ${seek.ok.duration.toFixed(0)} s (640×360):`);
    for (const m of seek.ok.results) {
      console.log(`  seek near its ${m.label} (${m.target.toFixed(0)} s): seeked after ${m.seekedMs.toFixed(0)} ms, ` +
        (m.advanced ? `playing after ${m.playingMs.toFixed(0)} ms` : "did not play within 20 s"));
    }
  }
}

async function playbackMemoryFigures(win, work) {
  const clip = makeClip(join(work.path, "playing.mp4"), { seconds: 30, width: 1280, height: 720 });
  await win.execute(
    `const video = document.createElement("video"); video.id = "bench-video"; video.loop = true;
     video.style.cssText = "position:fixed;inset:0;width:100%;height:100%;z-index:9999";
     document.body.appendChild(video); video.src = window.__KESTROVA_IPC__.convertFileSrc(arguments[0]); video.play();`,
    [clip],
  );
  await new Promise((resolve) => setTimeout(resolve, 8000));
  memoryReport("while a 720p video with sound plays");
  await win.execute("document.getElementById('bench-video').remove();");
}

const work = tempFolder();
console.log(`load average at the start: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
await startFigures("GTK's default GL renderer", {});
await startFigures("GTK's cairo renderer", { GSK_RENDERER: "cairo" });
const desktop = await DesktopSession.start();
try {
  const win = await desktop.openWindow();
  await win.waitFor(ipcReady);
  await ipcFigures(win);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  memoryReport("idle with the page shown");
  await seekFigures(win, work);
  await playbackMemoryFigures(win, work);
  await win.close();
  const events = spawnSync(process.env.KESTROVA_EVENT_BENCH, [], { env: desktop.env, encoding: "utf8", timeout: 180000 });
  process.stdout.write(events.stdout);
  if (events.status !== 0) console.log(`event figures failed: ${events.stderr}`);
} finally {
  await desktop.stop();
  work.remove();
}
