// The fixed list of restoration presets, in display order. The first one also stands for unknown ids.

export type PresetId = "vhs" | "lowres" | "fps60" | "anime";

export interface Preset {
  id: PresetId;
  title: string;
  subtitle: string;
  badge: string;
}

export const PRESETS: readonly Preset[] = [
  { id: "vhs", title: "VHS & Home Video", subtitle: "Deinterlace \u2022 Denoise \u2022 Faces", badge: "Default" },
  { id: "lowres", title: "Old Phone / Low-Res", subtitle: "Deblock compression \u2022 Sharp detail", badge: "x4plus" },
  { id: "fps60", title: "Smooth 60 FPS", subtitle: "Motion interpolation (RIFE)", badge: "60fps" },
  { id: "anime", title: "Cartoons & Anime", subtitle: "Vector lines & clean deband", badge: "Compact" },
];

export const DEFAULT_PRESET_ID: PresetId = "vhs";

export function presetById(id: string): Preset {
  return PRESETS.find((preset) => preset.id === id) ?? PRESETS[0];
}
