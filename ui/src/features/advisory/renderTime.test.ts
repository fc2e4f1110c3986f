import { describe, expect, it } from "vitest";
import { advisoryRenderTime, MEASURING_TEXT, minutesPerVideoMinute, renderTimeText } from "./renderTime";

const speed = (secondsPerFrame: number) => ({ preset: "lowres", seconds_per_frame: secondsPerFrame, width: 320, height: 240 });

describe("the time a minute of video takes", () => {
  it.each([
    // seconds per 320x240 picture, the video, minutes per minute
    [0.4, { width: 320, height: 240, fps: 25 }, 10],
    [0.4, { width: 640, height: 480, fps: 25 }, 40],
    [0.4, { width: 720, height: 576, fps: 25 }, 54],
    [0.1, { width: 320, height: 240, fps: 30000 / 1001 }, 2.997],
    [0.4, { width: 160, height: 120, fps: 15 }, 1.5],
  ])("%s s per picture on %o: %s", (perPicture, video, minutes) => {
    expect(minutesPerVideoMinute(speed(perPicture), video)).toBeCloseTo(minutes, 3);
  });

  it.each([
    ["no measured rate", speed(0), { width: 320, height: 240, fps: 25 }],
    ["a rate that is not a number", speed(Number.NaN), { width: 320, height: 240, fps: 25 }],
    ["a video without frames per second", speed(0.4), { width: 320, height: 240, fps: 0 }],
    ["a video without a size", speed(0.4), { width: 0, height: 240, fps: 25 }],
  ])("is unknown for %s", (_, measured, video) => {
    expect(minutesPerVideoMinute(measured, video)).toBeNull();
  });
});

describe("the estimate in words", () => {
  it.each([
    [0.4, "less than a minute"],
    [1, "about 1 minute"],
    [1.6, "about 2 minutes"],
    [54, "about 54 minutes"],
    [89.4, "about 89 minutes"],
    [90, "about 1.5 hours"],
    [130, "about 2 hours"],
    [400, "about 6.5 hours"],
  ])("%s minutes: %s", (minutes, words) => {
    expect(renderTimeText(minutes)).toBe(`On this computer, a minute of this video takes ${words} to restore.`);
  });
});

describe("the advisory's line", () => {
  const video = { width: 640, height: 480, fps: 25 };
  it.each([
    ["while measuring", { status: "measuring" } as const, video, MEASURING_TEXT],
    ["once measured", { status: "known", speed: speed(0.4) } as const, video, "On this computer, a minute of this video takes about 40 minutes to restore."],
    ["before anything is asked", { status: "idle" } as const, video, null],
    ["when the measurement failed", { status: "failed" } as const, video, null],
    ["without a video", { status: "known", speed: speed(0.4) } as const, null, null],
  ])("%s", (_, state, source, line) => {
    expect(advisoryRenderTime(state, source)).toBe(line);
  });
});
