// The queue header's figures: how much of the queue is done, and how long the rest takes.
//
// Each item that is not failed counts as one equal part of the whole: a done item as all of its
// part, a rendering or stopped one as far as its progress says, a waiting one as nothing (or as far
// as an earlier stop got it).
//
// The time left adds up the rendering item's own estimate and, for every waiting or stopped item,
// its remaining frames at the rendering item's speed (frames a second). A waiting item's frames
// come from probing its source (length times frame rate); a stopped one's from its progress. An
// item whose frames are not known, or every waiting item while nothing renders (no speed to go by),
// is left out of the sum and counted in `unestimated`, which the header says.
import type { QueueRecord } from "../../bridge/queueRecords";
import { etaSeconds } from "../progress/progressDisplay";
import { itemProgress, type QueueState } from "./queueState";

export interface QueueTotals {
  /** Items that count (all but the failed ones). */
  counted: number;
  done: number;
  /** 0..100 */
  percent: number;
  /** Seconds until the last counted item is done, over the items that could be estimated; null when none could. */
  remainingSeconds: number | null;
  /** Unfinished items left out of remainingSeconds. */
  unestimated: number;
}

const clampFraction = (percent: number) => (Number.isFinite(percent) ? Math.min(1, Math.max(0, percent / 100)) : 0);

/** Frames a second of the item that renders now, or null while none renders at a known speed. */
export function renderingSpeed(state: QueueState, record: QueueRecord): number | null {
  const rendering = record.items.find((item) => item.state === "rendering");
  const fps = rendering ? itemProgress(state, rendering)?.fps : undefined;
  return typeof fps === "number" && Number.isFinite(fps) && fps > 0 ? fps : null;
}

export function queueTotals(state: QueueState): QueueTotals {
  const record = state.record;
  if (!record) return { counted: 0, done: 0, percent: 0, remainingSeconds: null, unestimated: 0 };
  const counted = record.items.filter((item) => item.state !== "failed");
  const speed = renderingSpeed(state, record);
  let fractions = 0;
  let seconds = 0;
  let estimated = 0;
  let unestimated = 0;
  for (const item of counted) {
    const progress = itemProgress(state, item);
    if (item.state === "done") {
      fractions += 1;
      continue;
    }
    fractions += progress ? clampFraction(progress.percent) : 0;
    let left: number | null = null;
    if (item.state === "rendering") {
      const eta = etaSeconds(progress);
      left = eta > 0 ? eta : null;
    } else if (speed !== null) {
      const framesLeft = progress && progress.total_frames > 0 ? progress.total_frames - progress.current_frame : state.lengths[item.inputPath]?.frames;
      left = framesLeft !== undefined && framesLeft >= 0 ? framesLeft / speed : null;
    }
    if (left === null) unestimated += 1;
    else {
      seconds += left;
      estimated += 1;
    }
  }
  const done = counted.filter((item) => item.state === "done").length;
  return {
    counted: counted.length,
    done,
    percent: counted.length > 0 ? (100 * fractions) / counted.length : 0,
    remainingSeconds: estimated > 0 ? seconds : null,
    unestimated,
  };
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

/** The wall-clock time `seconds` after `now`, as the header shows it: "23:41", or "Tue 03:05" past today. */
export function endTimeText(now: Date, seconds: number): string {
  const end = new Date(now.getTime() + Math.ceil(seconds) * 1000);
  const clock = `${twoDigits(end.getHours())}:${twoDigits(end.getMinutes())}`;
  if (end.toDateString() === now.toDateString()) return clock;
  return `${end.toLocaleDateString("en-GB", { weekday: "short" })} ${clock}`;
}
