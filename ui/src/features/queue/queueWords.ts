// How the queue panel says an item's settings and state in words.
import type { QueueItem, QueueSettings } from "../../bridge/queueRecords";
import type { RenderProgress } from "../../bridge/records";
import { formatEta } from "../../format/timecode";
import { TIMES } from "../../format/units";
import { exportFolderLabel } from "../export/exportDirStorage";
import { etaSeconds, shownPercent, speedText } from "../progress/progressDisplay";
import { PRESETS } from "../presets/presets";

/** The preset's title; an id the page does not know is shown as it is. */
export const presetTitle = (id: string) => PRESETS.find((preset) => preset.id === id)?.title ?? id;

const interpolates = (settings: QueueSettings) => PRESETS.find((preset) => preset.id === settings.preset)?.interpolates ?? false;

/** "VHS & Home Video · 2× · Deinterlace · Same folder", as parts. */
export function settingsInWords(settings: QueueSettings): string[] {
  const change = interpolates(settings) ? `${settings.targetFps === null ? "Source" : Math.round(settings.targetFps)} FPS` : `${settings.scale}${TIMES}`;
  return [
    presetTitle(settings.preset),
    change,
    settings.deinterlace ? "Deinterlace" : "No deinterlace",
    settings.exportDir ? `To ${exportFolderLabel(settings.exportDir)}` : "Same folder",
  ];
}

export const fileNameOfPath = (path: string) => path.split(/[\\/]/).filter((part) => part !== "").pop() ?? path;

const percentText = (progress: RenderProgress | null) => `${Math.floor(shownPercent(progress))}%`;

/** The item's state line. */
export function stateInWords(item: QueueItem, progress: RenderProgress | null): string {
  switch (item.state) {
    case "waiting":
      return progress && progress.current_frame > 0 ? `Waiting \u00b7 ${percentText(progress)} done before` : "Waiting";
    case "rendering": {
      const eta = etaSeconds(progress);
      return `${percentText(progress)} \u00b7 ${speedText(progress)} \u00b7 ${eta > 0 ? `${formatEta(eta)} left` : "--:-- left"}`;
    }
    case "done":
      return "Done";
    case "failed":
      return "Failed";
    case "stopped":
      return progress ? `Stopped \u00b7 ${percentText(progress)} done (${progress.current_frame} of ${progress.total_frames} frames)` : "Stopped";
  }
}

/** The queue header's line: "2 of 5 done · 47% · ends about 23:41". */
export function headerInWords(parts: { done: number; counted: number; percent: number; paused: boolean; endText: string | null; unestimated: number }): string {
  if (parts.counted === 0) return "Nothing queued";
  const words = [`${parts.done} of ${parts.counted} done`, `${Math.floor(parts.percent)}%`];
  if (parts.done === parts.counted) return words[0];
  if (parts.paused) words.push("paused");
  else if (parts.endText !== null) words.push(`ends about ${parts.endText}${parts.unestimated > 0 ? ` (${parts.unestimated} not counted)` : ""}`);
  else words.push("end time once one renders");
  return words.join(" \u00b7 ");
}


/** Why a whole-video render cannot start now (the back end's own refusal says the same). */
export const QUEUE_RENDERING_TEXT = "The queue is rendering: add this video to the queue, or pause the queue first.";
export const ADD_TO_QUEUE_TOOLTIP = "Add this video to the render queue with these settings and export folder";
