// Render options and the frame rate that follows from them.
import { PRESETS, type PresetId } from "../features/presets/presets";

/** Where motion smoothing aims, in the order the page offers them (the back end names the same ones). */
export const FPS_TARGETS = [60, "2x", 120] as const;
export type FpsTarget = (typeof FPS_TARGETS)[number];
export type ScaleFactor = 2 | 4;

export interface Settings {
  scaleFactor: ScaleFactor;
  fpsTarget: FpsTarget;
  deinterlace: boolean;
}

export const INITIAL_SETTINGS: Settings = {
  scaleFactor: PRESETS[0].defaultScale,
  fpsTarget: FPS_TARGETS[0],
  deinterlace: PRESETS[0].deinterlaceByDefault,
};

const FALLBACK_FPS = 30;

/** The source rate, or 30 when there is no video or it reports 0. */
export function sourceFps(video: { fps: number } | null): number {
  return video && video.fps ? video.fps : FALLBACK_FPS;
}

/**
 * The frame rate a render produces: the source's own for every preset but motion smoothing;
 * for smoothing twice the source, 120, or 60.
 */
export function effectiveTargetFps(presetId: PresetId, fpsTarget: FpsTarget | undefined, video: { fps: number } | null): number {
  if (presetId !== "fps60" || !video) return sourceFps(video);
  if (fpsTarget === "2x") return video.fps * 2;
  if (fpsTarget === 120) return 120;
  return 60;
}

/** What is sent as `targetFps`: only the smoothing preset names a rate. */
export function targetFpsArgument(presetId: PresetId, effectiveFps: number): number | null {
  return presetId === "fps60" ? effectiveFps : null;
}
