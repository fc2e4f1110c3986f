// Small real inputs for the window tests: clips made by the real ffmpeg, a tool folder with the
// stand-in AI runners, a place for screenshots.

import { spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

// A folder removed by the returned function.
export function tempFolder(prefix = "kestrova-window-") {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

// An H.264 MP4 test pattern, with a tone unless `audio` is false.
export function makeClip(path, { seconds = 4, width = 160, height = 120, fps = 25, audio = true } = {}) {
  mkdirSync(dirname(path), { recursive: true });
  const args = ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=${width}x${height}:rate=${fps}:duration=${seconds}`];
  if (audio) args.push("-f", "lavfi", "-i", `sine=frequency=440:sample_rate=44100:duration=${seconds}`);
  args.push("-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", String(fps));
  if (audio) args.push("-c:a", "aac", "-shortest");
  args.push("-movflags", "+faststart", path);
  const run = spawnSync("ffmpeg", args, { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`ffmpeg failed: ${run.stderr}`);
  return path;
}

// <folder>/binaries with the stand-in runners and empty model files, as the tool lookup expects
// beside the working directory. ffmpeg and ffprobe are the system's own.
export function makeToolFolder(folder) {
  const standIns = process.env.KESTROVA_STAND_INS;
  if (!standIns) throw new Error("KESTROVA_STAND_INS is not set");
  const binaries = join(folder, "binaries");
  const models = join(binaries, "models");
  mkdirSync(join(models, "rife-v4.6"), { recursive: true });
  for (const runner of ["realesrgan-ncnn-vulkan", "rife-ncnn-vulkan"]) {
    copyFileSync(join(standIns, runner), join(binaries, runner));
    chmodSync(join(binaries, runner), 0o755);
  }
  for (const model of ["realesr-general-x4v3", "realesrgan-x4plus", "realesr-animevideov3-x2", "realesr-animevideov3-x4"]) {
    for (const ext of ["param", "bin"]) writeFileSync(join(models, `${model}.${ext}`), "");
  }
  for (const ext of ["param", "bin"]) writeFileSync(join(models, "rife-v4.6", `flownet.${ext}`), "");
  return folder;
}

// A stand-in ffprobe in <folder>/binaries (where the tool lookup finds it first) that behaves as
// the real one, except that while the file `gate` exists it first waits (at most 20 s) for the
// file to go, after writing `${gate}.waiting`. A probe can then be held as long as a test needs.
export function installGatedFfprobe(folder, gate) {
  const tool = join(folder, "binaries", "ffprobe");
  mkdirSync(dirname(tool), { recursive: true });
  writeFileSync(
    tool,
    `#!/bin/sh
if [ -e '${gate}' ]; then
  : > '${gate}.waiting'
  tries=0
  while [ -e '${gate}' ] && [ "$tries" -lt 400 ]; do sleep 0.05; tries=$((tries + 1)); done
fi
exec ffprobe "$@"
`,
  );
  chmodSync(tool, 0o755);
  return tool;
}

// Where screenshots go (the build folder's window-output).
export function outputFolder() {
  const folder = process.env.KESTROVA_TEST_OUTPUT ?? join(tmpdir(), "kestrova-window-output");
  mkdirSync(folder, { recursive: true });
  return folder;
}

export function saveScreenshot(name, png) {
  const path = join(outputFolder(), `${name}.png`);
  writeFileSync(path, png);
  return path;
}
