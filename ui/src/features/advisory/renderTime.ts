// How long the low-res preset takes for the loaded video on this computer, from the runner's
// measured rate on small pictures: the runner's work grows with the picture's area.
import type { RunnerSpeed } from "../../bridge/records";
import type { RunnerSpeedState } from "./useRunnerSpeed";

export interface SourceRate {
  width: number;
  height: number;
  fps: number;
}

/** Minutes of rendering for one minute of the video, or null when either side gives no rate. */
export function minutesPerVideoMinute(speed: RunnerSpeed, video: SourceRate): number | null {
  const measured = speed.width * speed.height;
  const area = video.width * video.height;
  if (!(speed.seconds_per_frame > 0) || measured === 0 || area === 0 || !(video.fps > 0)) return null;
  const secondsPerFrame = (speed.seconds_per_frame * area) / measured;
  // One second of video is fps frames: its seconds of rendering are its minutes per minute.
  return secondsPerFrame * video.fps;
}

const plural = (count: number, unit: string) => `${count} ${unit}${count === 1 ? "" : "s"}`;

/** The estimate in words: whole minutes, then half hours from an hour and a half on. */
export function renderTimeText(minutes: number): string {
  const lead = "On this computer, a minute of this video takes";
  if (minutes < 1) return `${lead} less than a minute to restore.`;
  if (minutes < 90) return `${lead} about ${plural(Math.round(minutes), "minute")} to restore.`;
  const halfHours = Math.round(minutes / 30) / 2;
  return `${lead} about ${halfHours} hours to restore.`;
}

export const MEASURING_TEXT = "Measuring how fast this computer restores with this preset…";

/** The advisory's line: the estimate for the video, the measurement under way, or nothing. */
export function advisoryRenderTime(speed: RunnerSpeedState, video: SourceRate | null): string | null {
  if (speed.status === "measuring") return MEASURING_TEXT;
  if (speed.status !== "known" || !video) return null;
  const minutes = minutesPerVideoMinute(speed.speed, video);
  return minutes === null ? null : renderTimeText(minutes);
}
