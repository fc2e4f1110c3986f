// The fixed list of restoration presets, in display order. The first one also stands for unknown ids.
// Ids, order and the render rules must agree with the back end's preset table (a test compares them).
// What a preset does is read from its row here; nothing else in the page decides by a preset's id.
import { Film, Smartphone, Sparkles, Zap, type LucideIcon } from "lucide-react";

export type PresetId = "vhs" | "lowres" | "fps60" | "anime";
export type ScaleFactor = 2 | 4;

export interface Preset {
  id: PresetId;
  title: string;
  subtitle: string;
  badge: string;
  /** The picture on the preset's card. */
  icon: LucideIcon;
  /** Motion smoothing: the render makes new frames between the source's instead of enlarging them. */
  interpolates: boolean;
  /** The deinterlace setting a choice of this preset starts with. */
  deinterlaceByDefault: boolean;
  /** The enlargement a render starts with. */
  defaultScale: ScaleFactor;
}

export const PRESETS: readonly Preset[] = [
  { id: "vhs", title: "VHS & Home Video", subtitle: "Deinterlace \u2022 Denoise \u2022 Faces", badge: "Default", icon: Film, interpolates: false, deinterlaceByDefault: true, defaultScale: 2 },
  { id: "lowres", title: "Old Phone / Low-Res", subtitle: "Deblock compression \u2022 Sharp detail", badge: "x4plus", icon: Smartphone, interpolates: false, deinterlaceByDefault: false, defaultScale: 2 },
  { id: "fps60", title: "Smooth 60 FPS", subtitle: "Motion interpolation (RIFE)", badge: "60fps", icon: Zap, interpolates: true, deinterlaceByDefault: false, defaultScale: 2 },
  { id: "anime", title: "Cartoons & Anime", subtitle: "Vector lines & clean deband", badge: "Compact", icon: Sparkles, interpolates: false, deinterlaceByDefault: false, defaultScale: 2 },
];

export const DEFAULT_PRESET_ID: PresetId = PRESETS[0].id;

/**
 * The preset made for small, heavily compressed clips. The quality advisories are about it: an HD
 * source or a 4× enlargement under it is asked about first, and they say how long it takes here.
 */
export const LOW_RES_PRESET_ID: PresetId = "lowres";

export function presetById(id: string): Preset {
  return PRESETS.find((preset) => preset.id === id) ?? PRESETS[0];
}

/** Where motion smoothing aims, in the order the page offers them (the back end names the same ones). */
export const FPS_TARGETS = [60, "2x", 120] as const;
export type FpsTarget = (typeof FPS_TARGETS)[number];

const FALLBACK_FPS = 30;

/** The source rate, or 30 when there is no video or it reports 0. */
export function sourceFps(video: { fps: number } | null): number {
  return video && video.fps ? video.fps : FALLBACK_FPS;
}

/**
 * The frame rate a render produces: the source's own for every preset but a smoothing one;
 * for smoothing twice the source, 120, or 60.
 */
export function effectiveTargetFps(presetId: PresetId, fpsTarget: FpsTarget | undefined, video: { fps: number } | null): number {
  if (!presetById(presetId).interpolates || !video) return sourceFps(video);
  if (fpsTarget === "2x") return video.fps * 2;
  if (fpsTarget === 120) return 120;
  return 60;
}

/** What is sent as `targetFps`: only a smoothing preset names a rate. */
export function targetFpsArgument(presetId: PresetId, effectiveFps: number): number | null {
  return presetById(presetId).interpolates ? effectiveFps : null;
}
