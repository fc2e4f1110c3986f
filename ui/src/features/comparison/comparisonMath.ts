// Geometry and timing rules of the before/after view.

export type Zoom = 1 | 2 | 4;

export interface Point {
  x: number;
  y: number;
}

export const ORIGIN: Point = { x: 0, y: 0 };

/** Divider position in whole percent for a pointer at `pointerX`; null when the stage has no width. */
export function dividerPercent(pointerX: number, stageLeft: number, stageWidth: number): number | null {
  if (!(stageWidth > 0)) return null;
  const offset = Math.min(Math.max(pointerX - stageLeft, 0), stageWidth);
  return Math.round((offset / stageWidth) * 100);
}

/** Both layers get this transform, so the clips stay in register and move on screen by exactly `pan`. */
export function zoomTransform(zoom: Zoom, pan: Point): string {
  return `scale(${zoom}) translate(${pan.x / zoom}px, ${pan.y / zoom}px)`;
}

/** The enhanced layer shows from the divider to the right edge. */
export const enhancedClipPath = (sliderPos: number) => `inset(0 0 0 ${sliderPos}%)`;

/** Length of the compared pair for the timeline's end. */
export function comparisonLength(isFullVideo: boolean, videoDuration: number, pairDuration: number): number {
  if (isFullVideo) return videoDuration ? videoDuration : 100;
  return pairDuration ? pairDuration : 3;
}

export const SYNC_TOLERANCE_SECONDS = 0.15;
export const PREVIEW_LOOP_MARGIN_SECONDS = 0.05;

export type TimeUpdateDecision = "loop" | "resync" | "none";

/**
 * What the lead (original) player's time update asks for: a preview pair loops just before its end,
 * before either clip ends on its own; otherwise the enhanced player follows only past the tolerance.
 */
export function decideOnTimeUpdate(
  originalTime: number,
  enhancedTime: number,
  length: number,
  isFullVideo: boolean,
): TimeUpdateDecision {
  if (!isFullVideo && originalTime >= length - PREVIEW_LOOP_MARGIN_SECONDS) return "loop";
  return Math.abs(enhancedTime - originalTime) > SYNC_TOLERANCE_SECONDS ? "resync" : "none";
}
