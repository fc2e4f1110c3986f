import { describe, expect, it } from "vitest";
import { comparisonLength, dividerPercent, enhancedClipPath, followerRate, frameSecondsOf, followerHoldDistance, leaderHoldDistance, pairEnd, zoomTransform } from "./comparisonMath";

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
    [3, 3.0, 2.96, 2.96],
    [3, Number.NaN, Number.NaN, 3],
    [120, 119.5, Number.POSITIVE_INFINITY, 119.5],
    [3, 0, 2.5, 2.5],
  ])("a pair of length %s with clips of %s s and %s s ends at %s", (length, leader, follower, end) => {
    expect(pairEnd(length, leader, follower)).toBe(end);
  });

  const frame = 1 / 24;
  it.each([
    [0, 1], // in step
    [0.01, 1], // within a quarter of a frame
    [-0.01, 1],
    [0.015, 0.95], // ahead: slower
    [-0.015, 1.05], // behind: faster
    [0.024, 0.92],
    [0.12, 0.6],
    [0.3, 0.5], // never more than a half away from 1
    [-0.3, 1.5],
  ])("a follower %s s ahead plays at %s", (drift, rate) => {
    expect(followerRate(drift, frame)).toBe(rate);
  });

  it.each([
    [1 / 12, 1 / 12, 1 / 3],
    [1 / 24, 1 / 24, 0.2],
    [1 / 60, 0.03, 0.2],
  ])("with frames of %s s the follower waits from %s s ahead, the leader from %s s ahead", (frameSeconds, follower, leader) => {
    expect(followerHoldDistance(frameSeconds)).toBeCloseTo(follower, 12);
    expect(leaderHoldDistance(frameSeconds)).toBeCloseTo(leader, 12);
  });

  it.each([
    [24, 1 / 24],
    [0, 1 / 30],
    [Number.NaN, 1 / 30],
  ])("a frame at %s fps lasts %s s", (fps, seconds) => {
    expect(frameSecondsOf(fps)).toBe(seconds);
  });
});
