import { describe, expect, it } from "vitest";
import { effectiveTargetFps, targetFpsArgument, type FpsTarget, type PresetId } from "./presets";

describe("effective target frame rate", () => {
  const source = (fps: number) => ({ fps });
  it.each<[PresetId, FpsTarget | undefined, { fps: number } | null, number]>([
    ["vhs", 60, source(29.97), 29.97],
    ["anime", 120, source(23.976), 23.976],
    ["lowres", 60, source(0), 30],
    ["vhs", 60, null, 30],
    ["fps60", 60, null, 30],
    ["fps60", 60, source(29.97), 60],
    ["fps60", undefined, source(29.97), 60],
    ["fps60", "2x", source(29.97), 59.94],
    ["fps60", "2x", source(0), 0],
    ["fps60", 120, source(25), 120],
  ])("%s with %s on %o gives %s", (preset, target, video, expected) => {
    expect(effectiveTargetFps(preset, target, video)).toBeCloseTo(expected, 10);
  });

  it.each<[PresetId, number | null]>([
    ["fps60", 59.94],
    ["vhs", null],
    ["lowres", null],
    ["anime", null],
  ])("%s sends targetFps %s", (preset, sent) => {
    expect(targetFpsArgument(preset, 59.94)).toBe(sent);
  });
});
