// Small generated clips for the browser check: a soft 640×480 source and sharp 2× renders.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";

const CLIPS = [
  // name, size, seconds, filter: the source is blurred, as old footage is; the "renders" are sharp.
  ["family_vhs_1994.mp4", "640x480", 8, "gblur=sigma=2.5"],
  ["demo_sample.mp4", "640x480", 8, "gblur=sigma=2.5"],
  ["original_3s.mp4", "640x480", 3, "gblur=sigma=2.5"],
  ["enhanced_3s.mp4", "1280x960", 3, "null"],
  ["family_vhs_1994_2x.mp4", "1280x960", 8, "null"],
  ["wedding_hd.mp4", "1920x1080", 3, "null"],
];

export function makeFixtures(dir) {
  mkdirSync(dir, { recursive: true });
  for (const [name, size, seconds, filter] of CLIPS) {
    const out = join(dir, name);
    if (existsSync(out)) continue;
    execFileSync("ffmpeg", [
      "-v", "error", "-y",
      "-f", "lavfi", "-i", `testsrc2=size=${size}:rate=24:duration=${seconds}`,
      "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
      "-vf", filter, "-c:v", "libx264", "-preset", "veryfast", "-crf", "28", "-pix_fmt", "yuv420p",
      "-c:a", "aac", "-shortest", out,
    ]);
  }
}
