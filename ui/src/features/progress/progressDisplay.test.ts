import { describe, expect, it } from "vitest";
import { dialogStatus, dialogTitle, etaText, framesText, shownPercent, speedText, stageText } from "./progressDisplay";

const record = (fields: Record<string, unknown>) => fields as never;

describe("progress dialog display rules", () => {
  it.each([
    [134.5, 100],
    [-3, 0],
    [42.6, 42.6],
    [undefined, 0],
    [Number.NaN, 0],
  ])("percent %s is shown as %s", (percent, shown) => {
    expect(shownPercent(record({ percent }))).toBe(shown);
  });

  it("shows 0 % without a record", () => {
    expect(shownPercent(null)).toBe(0);
  });

  it.each([
    [{ current_frame: 12, total_frames: 90 }, "12 / 90"],
    [{ current_frame: 0, total_frames: 0 }, "0 / --"],
    [{ total_frames: 181 }, "0 / 181"],
    [{}, "0 / --"],
  ])("frames of %o read %s", (fields, text) => {
    expect(framesText(record(fields))).toBe(text);
  });

  it.each([
    [0, "-- FPS"],
    [undefined, "-- FPS"],
    [null, "-- FPS"],
    [12.34, "12.3 FPS"],
    [-1, "-- FPS"],
  ])("speed %s reads %s", (fps, text) => {
    expect(speedText(record({ fps }))).toBe(text);
  });

  it.each([
    [0, "--:--"],
    [undefined, "--:--"],
    [61, "01:01"],
  ])("eta %s reads %s", (eta_seconds, text) => {
    expect(etaText(record({ eta_seconds }))).toBe(text);
  });

  it.each([
    ["", "Processing..."],
    [undefined, "Processing..."],
    ["Encoding video...", "Encoding video..."],
  ])("stage %o reads %s", (stage, text) => {
    expect(stageText(record({ stage }))).toBe(text);
  });

  it.each([
    ["/out/a.mp4", null, "done"],
    ["/out/a.mp4", "boom", "done"],
    [null, "boom", "failed"],
    ["", "boom", "failed"],
    [null, null, "running"],
  ] as const)("completed %s and error %s: %s", (completed, error, status) => {
    expect(dialogStatus(completed, error)).toBe(status);
  });

  it.each([
    ["running", true, "Upscaling Video"],
    ["running", false, "Rendering 3s Preview"],
    ["failed", true, "Upscale Failed"],
    ["failed", false, "Upscale Failed"],
    ["done", true, "Upscale Complete"],
  ] as const)("%s, full %s: %s", (status, full, title) => {
    expect(dialogTitle(status, full)).toBe(title);
  });
});
