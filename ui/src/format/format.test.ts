import { describe, expect, it } from "vitest";
import { formatEta, formatTimecode } from "./timecode";
import { formatFps, formatSize, formatSpacedSize } from "./units";

describe("formatTimecode", () => {
  it.each([
    [0, "00:00:00"],
    [7.55, "00:07:16"],
    [3, "00:03:00"],
    [59.99, "00:59:29"],
    [61.5, "01:01:15"],
    [75 * 60, "75:00:00"],
    [30, "00:30:00"],
    [-4, "00:00:00"],
    [Number.NaN, "00:00:00"],
  ])("%s s reads %s", (seconds, text) => {
    expect(formatTimecode(seconds)).toBe(text);
  });
});

describe("formatEta", () => {
  it.each([
    [0, "--:--"],
    [-5, "--:--"],
    [undefined, "--:--"],
    [null, "--:--"],
    [59, "00:59"],
    [61, "01:01"],
    [10, "00:10"],
    [3725, "62:05"],
  ])("%s s reads %s", (seconds, text) => {
    expect(formatEta(seconds)).toBe(text);
  });
});

describe("units", () => {
  it.each([
    [23.976, "24.0 FPS"],
    [29.97, "30.0 FPS"],
    [12.34, "12.3 FPS"],
    [59.94, "59.9 FPS"],
  ])("frame rate %s reads %s", (fps, text) => {
    expect(formatFps(fps)).toBe(text);
  });

  it("writes sizes with the multiplication sign, spaced only in the target form", () => {
    expect(formatSize(1280, 960)).toBe("1280×960");
    expect(formatSpacedSize(1280, 960)).toBe("1280 × 960");
  });
});
