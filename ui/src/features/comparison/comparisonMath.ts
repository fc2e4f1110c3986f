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

/** A pair loops back to its start this close to its end, before either player stops on its own. */
export const LOOP_MARGIN_SECONDS = 0.05;
/** The follower's rate moves at most this far from 1 ... */
export const MAX_RATE_NUDGE = 0.5;
/** ... and is set to make up the drift over about this long. */
export const CATCH_UP_SECONDS = 0.3;

/** Where the pair ends: the shorter of its two clips, or `length` while neither has told its own. */
export function pairEnd(length: number, leaderDuration: number, followerDuration: number): number {
  const known = [leaderDuration, followerDuration].filter((duration) => Number.isFinite(duration) && duration > 0);
  return known.length > 0 ? Math.min(...known) : length;
}

/**
 * The follower's playback rate for a drift (its time minus the leader's, in seconds): 1 within a
 * quarter of a frame, else slower or faster, by up to a half, to make the drift up in about
 * CATCH_UP_SECONDS; in hundredths.
 */
export function followerRate(drift: number, frameSeconds: number): number {
  if (Math.abs(drift) <= frameSeconds / 4) return 1;
  const nudge = Math.min(MAX_RATE_NUDGE, Math.max(-MAX_RATE_NUDGE, drift / CATCH_UP_SECONDS));
  return Math.round((1 - nudge) * 100) / 100;
}

/** How far the follower may run ahead of the leader before it waits for it: a frame. */
export const followerHoldDistance = (frameSeconds: number) => Math.max(frameSeconds, 0.03);

/**
 * How far the follower may fall behind before the leader waits for it: more than it makes up by
 * its rate in a moment, as the leader, the costly side, is stopped and started only when it must.
 */
export const leaderHoldDistance = (frameSeconds: number) => Math.max(4 * frameSeconds, 0.2);

/** One frame of a source at `fps` frames per second; a source that gives no rate counts as 30. */
export const frameSecondsOf = (fps: number) => 1 / (Number.isFinite(fps) && fps > 0 ? fps : 30);
