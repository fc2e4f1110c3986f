// When the quality advisory opens and what its two answers do.
import { LOW_RES_PRESET_ID, type PresetId, type ScaleFactor } from "../presets/presets";
import type { Settings } from "../../render/renderOptions";

export type AdvisoryType = "hd_video_on_lowres" | "lowres_4x_warning";

export interface Advisory {
  isOpen: boolean;
  type: AdvisoryType | null;
}

export const CLOSED_ADVISORY: Advisory = { isOpen: false, type: null };

interface Frame {
  width: number;
  height: number;
}

/** HD means at least 720 lines or at least 1280 columns. */
export const isHdVideo = (video: Frame) => video.height >= 720 || video.width >= 1280;

/** After a probe: an HD source under the low-res preset gets the HD advisory. */
export function advisoryAfterLoad(presetId: PresetId, video: Frame): AdvisoryType | null {
  return presetId === LOW_RES_PRESET_ID && isHdVideo(video) ? "hd_video_on_lowres" : null;
}

/** After choosing a preset card: at most one advisory, the HD one first. */
export function advisoryOnPresetSelect(presetId: PresetId, video: Frame | null, scaleFactor: ScaleFactor): AdvisoryType | null {
  if (presetId !== LOW_RES_PRESET_ID) return null;
  if (video && isHdVideo(video)) return "hd_video_on_lowres";
  return scaleFactor === 4 ? "lowres_4x_warning" : null;
}

/** A switch to 4× under the low-res preset is held back for the 4× advisory. */
export function blocksSettingsChange(presetId: PresetId, current: Settings, change: Partial<Settings>): boolean {
  return presetId === LOW_RES_PRESET_ID && change.scaleFactor === 4 && current.scaleFactor !== 4;
}
