// Render options and the frame rate that follows from them.
import type { PresetId } from "../features/presets/presets";

export type FpsTarget = 60 | "2x" | 120;
export type ScaleFactor = 2 | 4;

export interface Settings {
  scaleFactor: ScaleFactor;
  fpsTarget: FpsTarget;
  deinterlace: boolean;
}

export const INITIAL_SETTINGS: Settings = { scaleFactor: 2, fpsTarget: 60, deinterlace: true };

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
