// The fixed list of restoration presets, in display order. The first one also stands for unknown ids.
// Ids, order and the render rules must agree with the back end's preset table (a test compares them).
import type { ScaleFactor } from "../../app/settings";

export type PresetId = "vhs" | "lowres" | "fps60" | "anime";

export interface Preset {
  id: PresetId;
  title: string;
  subtitle: string;
  badge: string;
  /** The deinterlace setting a choice of this preset starts with. */
  deinterlaceByDefault: boolean;
  /** The enlargement a render starts with. */
  defaultScale: ScaleFactor;
}

export const PRESETS: readonly Preset[] = [
  { id: "vhs", title: "VHS & Home Video", subtitle: "Deinterlace \u2022 Denoise \u2022 Faces", badge: "Default", deinterlaceByDefault: true, defaultScale: 2 },
  { id: "lowres", title: "Old Phone / Low-Res", subtitle: "Deblock compression \u2022 Sharp detail", badge: "x4plus", deinterlaceByDefault: false, defaultScale: 2 },
  { id: "fps60", title: "Smooth 60 FPS", subtitle: "Motion interpolation (RIFE)", badge: "60fps", deinterlaceByDefault: false, defaultScale: 2 },
  { id: "anime", title: "Cartoons & Anime", subtitle: "Vector lines & clean deband", badge: "Compact", deinterlaceByDefault: false, defaultScale: 2 },
];

export const DEFAULT_PRESET_ID: PresetId = PRESETS[0].id;

export function presetById(id: string): Preset {
  return PRESETS.find((preset) => preset.id === id) ?? PRESETS[0];
}
