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
    [{ current_frame: 812, total_frames: 1200, reused_frames: 388 }, "812 / 1200 \u00b7 388 reused"],
    [{ current_frame: 40, total_frames: 90, reused_frames: 0 }, "40 / 90"],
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
    // The back end's estimate, while it has one.
    [{ eta_seconds: 40, current_frame: 65, total_frames: 68, fps: 5.2 }, "00:40"],
    // Without one, the remaining frames at the measured speed, at least a second.
    [{ eta_seconds: 0, current_frame: 65, total_frames: 68, fps: 5.2 }, "00:01"],
    [{ eta_seconds: 0, current_frame: 10, total_frames: 610, fps: 5 }, "02:00"],
    [{ eta_seconds: 0, current_frame: 68, total_frames: 68, fps: 5.2 }, "--:--"],
    [{ eta_seconds: 0, current_frame: 65, total_frames: 68, fps: 0 }, "--:--"],
    [{ eta_seconds: 0, current_frame: 65, total_frames: 68, fps: Number.NaN }, "--:--"],
    [{ eta_seconds: 0, current_frame: 3, total_frames: 0, fps: 5 }, "--:--"],
  ])("%o shows the time left as %s", (fields, text) => {
    expect(etaText(record(fields))).toBe(text);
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
    [{ phase: "failed", kind: "full", error: "boom" }, "Upscale Failed"],
    [{ phase: "failed", kind: "preview", error: "boom" }, "Preview Failed"],
    [{ phase: "done" }, "Upscale Complete"],
  ] as const)("%o is titled %s", (status, title) => {
    expect(dialogTitle(status)).toBe(title);
  });
});
