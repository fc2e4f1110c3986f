import { describe, expect, it } from "vitest";
import { dialogTitle, etaText, framesText, shownPercent, speedText, stageText } from "./progressDisplay";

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
    [{ phase: "running", kind: "full", runId: 1 }, "Upscaling Video"],
    [{ phase: "running", kind: "preview", runId: 1 }, "Rendering 3s Preview"],
    [{ phase: "failed", error: "boom" }, "Upscale Failed"],
    [{ phase: "done" }, "Upscale Complete"],
  ] as const)("%o is titled %s", (status, title) => {
    expect(dialogTitle(status)).toBe(title);
  });
});
