// How the progress dialog shows a progress record, safely for values outside their ranges.
import type { RenderProgress } from "../../bridge/records";
import type { RenderStatus } from "../../app/renderStatus";
import { formatEta } from "../../format/timecode";
import { oneDecimal } from "../../format/units";

const finiteOr = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/** The percentage limited to 0..100, 0 when missing. */
export const shownPercent = (progress: Partial<RenderProgress> | null) => Math.min(100, Math.max(0, finiteOr(progress?.percent, 0)));

export function framesText(progress: Partial<RenderProgress> | null): string {
  const current = finiteOr(progress?.current_frame, 0);
  const total = finiteOr(progress?.total_frames, 0);
  const reused = finiteOr(progress?.reused_frames, 0);
  return `${current} / ${total > 0 ? total : "--"}${reused > 0 ? ` \u00b7 ${reused} reused` : ""}`;
}

export function speedText(progress: Partial<RenderProgress> | null): string {
  const fps = finiteOr(progress?.fps, 0);
  return fps > 0 ? `${oneDecimal(fps)} FPS` : "-- FPS";
}

/**
 * The time left: the back end's estimate, or, while it has none (it rounds the last second down to
 * nothing), the remaining frames at the measured speed, never less than a second.
 */
export function etaSeconds(progress: Partial<RenderProgress> | null): number {
  const estimate = finiteOr(progress?.eta_seconds, 0);
  if (estimate > 0) return estimate;
  const fps = finiteOr(progress?.fps, 0);
  const remaining = finiteOr(progress?.total_frames, 0) - finiteOr(progress?.current_frame, 0);
  return fps > 0 && remaining > 0 ? Math.max(1, Math.ceil(remaining / fps)) : 0;
}

export const etaText = (progress: Partial<RenderProgress> | null) => formatEta(etaSeconds(progress));

export const stageText = (progress: Partial<RenderProgress> | null) => (progress?.stage ? progress.stage : "Processing...");

/** A failure is titled by what failed; a finished preview never shows the dialog. */
export function dialogTitle(status: RenderStatus): string {
  switch (status.phase) {
    case "done":
      return "Upscale Complete";
    case "failed":
      return status.kind === "preview" ? "Preview Failed" : "Upscale Failed";
    case "running":
      return status.kind === "full" ? "Upscaling Video" : "Rendering 3s Preview";
    case "idle":
      return "";
  }
}
