// The asset protocol as the page's video players use it: convertFileSrc() turns any readable local
// file into a URL that plays and seeks, with and without sound, whatever the folder is called.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, statSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { DesktopSession, ipcReady } from "./desktop_session.mjs";
import { makeClip, tempFolder, saveScreenshot } from "./fixtures.mjs";

let desktop;
let win;
let files;

before(async () => {
  files = tempFolder();
  desktop = await DesktopSession.start();
  win = await desktop.openWindow();
  await win.waitFor(ipcReady);
});

after(async () => {
  await win?.close().catch(() => {});
  await desktop?.stop();
  files?.remove();
});

// Plays the file in a video element, then seeks to `seekTo`; reports what the element saw.
async function playAndSeek(path, seekTo) {
  const settled = await win.settle(
    `const [path, seekTo] = args;
     const video = document.createElement("video");
     video.style.cssText = "position:fixed;right:0;bottom:0;width:320px;height:240px;z-index:9999";
     document.body.appendChild(video);
     const waitFor = (check, what, ms = 30000) => new Promise((resolve, reject) => {
       const started = performance.now();
       const poll = () => {
         if (video.error) return reject("media error " + video.error.code + ": " + video.error.message);
         if (check()) return resolve();
         if (performance.now() - started > ms) return reject("timed out waiting for " + what);
         setTimeout(poll, 50);
       };
       poll();
     });
     try {
       video.src = window.__KESTROVA_IPC__.convertFileSrc(path);
       await video.play();
       await waitFor(() => video.readyState === 4, "readyState 4");
       await waitFor(() => video.currentTime > 0.4, "playback to advance");
       const playedTo = video.currentTime;
       const seeked = new Promise((resolve) => video.addEventListener("seeked", resolve, { once: true }));
       video.currentTime = seekTo;
       await seeked;
       const landedAt = video.currentTime;
       await waitFor(() => video.currentTime > landedAt + 0.3, "playback after the seek");
       return { url: video.src, playedTo, landedAt, after: video.currentTime, width: video.videoWidth,
                height: video.videoHeight, readyState: video.readyState, duration: video.duration };
     } finally {
       video.pause();
       video.remove();
     }`,
    [path, seekTo],
  );
  assert.ok(settled.ok, `playing ${path}: ${JSON.stringify(settled.err)}`);
  return settled.ok;
}

const folderName = "Home Videos 100% ü 東京 #1";

for (const audio of [true, false]) {
  test(`a local MP4 ${audio ? "with" : "without"} sound in "${folderName}" plays and seeks`, async () => {
    const path = makeClip(join(files.path, folderName, `clip ${audio ? "sound" : "silent"}.mp4`), {
      seconds: 8, width: 320, height: 240, audio,
    });
    const seen = await playAndSeek(path, 6);
    assert.match(seen.url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9A-F]{32}\//);
    assert.equal(seen.width, 320);
    assert.equal(seen.height, 240);
    assert.ok(Math.abs(seen.duration - 8) < 0.2, `duration ${seen.duration}`);
    assert.ok(seen.landedAt >= 5.9, `landed at ${seen.landedAt}`);
    assert.ok(seen.after > seen.landedAt);
  });
}

test("a clip of several megabytes plays through to its end", async () => {
  const path = join(files.path, folderName, "long clip.mp4");
  const made = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-y",
    "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=6,noise=alls=40:allf=t",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
    "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "8M", "-c:a", "aac", "-shortest", path], { encoding: "utf8" });
  assert.equal(made.status, 0, made.stderr);
  assert.ok(statSync(path).size > 4 * 1024 * 1024, "the clip should span many of the server's chunks");
  const result = await win.settle(
    `const video = document.createElement("video");
     document.body.appendChild(video);
     video.src = window.__KESTROVA_IPC__.convertFileSrc(args[0]);
     await video.play();
     // A busy machine decodes slowly, so the wait is long; a player that stalls never ends at all.
     await new Promise((resolve) => { video.addEventListener("ended", resolve, { once: true }); setTimeout(resolve, 100000); });
     const buffered = [];
     for (let i = 0; i < video.buffered.length; i++) buffered.push([video.buffered.start(i), video.buffered.end(i)]);
     const seen = { ended: video.ended, currentTime: video.currentTime, readyState: video.readyState,
                    networkState: video.networkState, error: video.error?.code ?? null, buffered };
     video.remove();
     return seen;`,
    [path],
  );
  const seen = result.ok ?? {};
  assert.deepEqual({ ended: seen.ended, currentTime: seen.currentTime }, { ended: true, currentTime: 6 },
    `the player stopped short: ${JSON.stringify(result)}`);
});

test("the demonstration clip at samplePath plays", async (t) => {
  const samplePath = await win.execute("return window.__KESTROVA_IPC__.samplePath");
  assert.match(samplePath, /\/demo_sample\.mp4$/);
  if (!existsSync(samplePath)) return t.skip(`no demonstration clip at ${samplePath} in this build`);
  const seen = await playAndSeek(samplePath, 0.5);
  assert.ok(seen.width > 0);
  saveScreenshot("media-after-playback", await win.screenshot());
});

test("a file that is not there gives the player an error, not the page", async () => {
  const result = await win.settle(
    `const video = document.createElement("video");
     const failed = new Promise((resolve) => video.addEventListener("error", () => resolve(video.error.code), { once: true }));
     video.src = window.__KESTROVA_IPC__.convertFileSrc(args[0]);
     video.load();
     return await failed;`,
    [join(files.path, "missing.mp4")],
  );
  assert.ok(result.ok >= 2, JSON.stringify(result));
  assert.equal(await win.execute("return location.href"), "kestrova://app/index.html");
});
