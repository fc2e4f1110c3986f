// The options a render is asked for, beside the preset: how much to enlarge, where smoothing aims,
// and whether to deinterlace. A new page starts with the default preset's own.
import { FPS_TARGETS, PRESETS, type FpsTarget, type ScaleFactor } from "../features/presets/presets";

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
