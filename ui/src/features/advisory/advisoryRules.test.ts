import { describe, expect, it } from "vitest";
import { INITIAL_SETTINGS } from "../../render/renderOptions";
import { advisoryAfterLoad, advisoryOnPresetSelect, blocksSettingsChange, isHdVideo } from "./advisoryRules";

const frame = (width: number, height: number) => ({ width, height });

describe("advisory rules", () => {
  it.each([
    [1920, 1080, true],
    [1280, 544, true],
    [960, 720, true],
    [1279, 719, false],
    [640, 480, false],
  ])("%s×%s is HD: %s", (width, height, hd) => {
    expect(isHdVideo(frame(width, height))).toBe(hd);
  });

  it.each([
    ["lowres", frame(1920, 1080), 2, "hd_video_on_lowres"],
    ["lowres", frame(1920, 1080), 4, "hd_video_on_lowres"],
    ["lowres", frame(640, 480), 4, "lowres_4x_warning"],
    ["lowres", null, 4, "lowres_4x_warning"],
    ["lowres", frame(640, 480), 2, null],
    ["vhs", frame(1920, 1080), 4, null],
    ["fps60", frame(640, 480), 4, null],
  ] as const)("selecting %s with %o at %s× opens %s", (preset, video, scale, type) => {
    expect(advisoryOnPresetSelect(preset, video, scale)).toBe(type);
  });

  it.each([
    ["lowres", frame(1280, 720), "hd_video_on_lowres"],
    ["lowres", frame(640, 480), null],
    ["vhs", frame(1920, 1080), null],
  ] as const)("after loading under %s a %o video opens %s", (preset, video, type) => {
    expect(advisoryAfterLoad(preset, video)).toBe(type);
  });

  it.each([
    ["lowres", 2, { scaleFactor: 4 }, true],
    ["lowres", 4, { scaleFactor: 4 }, false],
    ["lowres", 4, { scaleFactor: 2 }, false],
    ["vhs", 2, { scaleFactor: 4 }, false],
    ["lowres", 2, { fpsTarget: 120 }, false],
  ] as const)("under %s at %s× the change %o is held back: %s", (preset, scale, change, held) => {
    expect(blocksSettingsChange(preset, { ...INITIAL_SETTINGS, scaleFactor: scale }, change)).toBe(held);
  });
});
