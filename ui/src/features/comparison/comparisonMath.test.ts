import { describe, expect, it } from "vitest";
import { comparisonLength, decideOnTimeUpdate, dividerPercent, enhancedClipPath, zoomTransform } from "./comparisonMath";

describe("divider arithmetic", () => {
  it.each([
    [150, 100, 400, 13], // 12.5 % rounds to a whole number
    [300, 100, 400, 50],
    [40, 100, 400, 0], // past the left edge
    [900, 100, 400, 100], // past the right edge
    [100, 100, 400, 0],
    [500, 100, 400, 100],
    [233, 100, 400, 33],
  ])("pointer %s on a stage at %s wide %s gives %s %%", (x, left, width, percent) => {
    expect(dividerPercent(x, left, width)).toBe(percent);
  });

  it("gives nothing for a stage without width", () => {
    expect(dividerPercent(10, 0, 0)).toBeNull();
  });

  it.each([
    [0, "inset(0 0 0 0%)"],
    [35, "inset(0 0 0 35%)"],
    [100, "inset(0 0 0 100%)"],
  ])("clips the enhanced layer from %s %%", (pos, clip) => {
    expect(enhancedClipPath(pos)).toBe(clip);
  });
});

describe("zoom transform", () => {
  it.each([
    [1, { x: 0, y: 0 }, "scale(1) translate(0px, 0px)"],
    [4, { x: 50, y: 0 }, "scale(4) translate(12.5px, 0px)"],
    [2, { x: -30, y: 20 }, "scale(2) translate(-15px, 10px)"],
  ] as const)("zoom %s pan %o", (zoom, pan, transform) => {
    expect(zoomTransform(zoom, pan)).toBe(transform);
  });

  it("moves the picture on screen by exactly the pan", () => {
    // scale(z) then translate(p / z): the translation is scaled back up by z.
    for (const zoom of [1, 2, 4] as const) {
      const match = /translate\(([-\d.]+)px/.exec(zoomTransform(zoom, { x: 50, y: 0 }))!;
      expect(Number(match[1]) * zoom).toBe(50);
    }
  });
});

describe("comparison timing", () => {
  it.each([
    [true, 120, 3, 120],
    [true, 0, 3, 100],
    [false, 120, 3, 3],
    [false, 120, 0, 3],
    [false, 120, 2.5, 2.5],
  ])("full %s, video %s s, pair %s s: length %s", (full, videoDuration, pairDuration, length) => {
    expect(comparisonLength(full, videoDuration, pairDuration)).toBe(length);
  });

  it.each([
    [2.95, 2.95, 3, false, "loop"],
    [2.96, 2.5, 3, false, "loop"],
    [2.9, 2.9, 3, false, "none"],
    [1.0, 1.1, 3, false, "none"], // 0.1 s drift is left alone
    [1.0, 1.2, 3, false, "resync"], // 0.2 s is corrected
    [1.0, 0.8, 3, false, "resync"],
    [119.97, 119.97, 120, true, "none"], // a full-video pair never loops itself
    [50, 50.2, 120, true, "resync"],
  ] as const)("original %s, enhanced %s, length %s, full %s: %s", (original, enhanced, length, full, decision) => {
    expect(decideOnTimeUpdate(original, enhanced, length, full)).toBe(decision);
  });
});
