// The render queue as the page knows it: the back end's record (the one truth about items, their
// order and states), the live progress of the item that renders, the lengths learnt by probing the
// waiting items, and what the page says about the queue for a moment.
import type { RenderProgress } from "../../bridge/records";
import type { QueueItem, QueueRecord } from "../../bridge/queueRecords";

/** A source's length in frames and its frame rate, as probing found them. */
export interface SourceLength {
  frames: number;
  fps: number;
}

export interface QueueState {
  /** null until the back end first answered. */
  record: QueueRecord | null;
  /** The newest progress of each rendering item, from render-progress events with its itemId. */
  live: Record<string, RenderProgress>;
  /** By source path: its length, or null when probing could not tell. Absent: not asked yet. */
  lengths: Record<string, SourceLength | null>;
  /** What each rendering item's render told besides its progress (the newest), by item id. */
  notices: Record<string, string>;
  /** A short word about the queue (videos added, a command refused), until the next one or closed. */
  message: string | null;
  /** Asking at start whether an unfinished queue goes on. */
  startupPrompt: boolean;
}

export const EMPTY_QUEUE: QueueState = { record: null, live: {}, notices: {}, lengths: {}, message: null, startupPrompt: false };

export type QueueAction =
  | { type: "queueChanged"; record: QueueRecord }
  | { type: "queueProgressReceived"; itemId: string; progress: RenderProgress }
  | { type: "queueNoticeReceived"; itemId: string; message: string }
  | { type: "queueLengthKnown"; path: string; length: SourceLength | null }
  | { type: "queueMessageShown"; message: string | null }
  | { type: "queueStartupPromptShown"; shown: boolean };

const isRendering = (record: QueueRecord | null, id: string) => record?.items.some((item) => item.id === id && item.state === "rendering") ?? false;

/** Live records are kept only for an item that still renders; its record's own progress takes over after. */
function keepRendering<T>(live: Record<string, T>, record: QueueRecord): Record<string, T> {
  const kept = Object.entries(live).filter(([id]) => isRendering(record, id));
  return kept.length === Object.keys(live).length ? live : Object.fromEntries(kept);
}

export function queueReducer(state: QueueState, action: QueueAction): QueueState {
  switch (action.type) {
    case "queueChanged":
      return { ...state, record: action.record, live: keepRendering(state.live, action.record), notices: keepRendering(state.notices, action.record) };
    case "queueProgressReceived":
      // A late tick of an item that has ended (or one the page does not know yet) changes nothing.
      if (!isRendering(state.record, action.itemId)) return state;
      return { ...state, live: { ...state.live, [action.itemId]: action.progress } };
    case "queueNoticeReceived":
      if (!isRendering(state.record, action.itemId)) return state;
      return { ...state, notices: { ...state.notices, [action.itemId]: action.message } };
    case "queueLengthKnown":
      return { ...state, lengths: { ...state.lengths, [action.path]: action.length } };
    case "queueMessageShown":
      return { ...state, message: action.message };
    case "queueStartupPromptShown":
      return { ...state, startupPrompt: action.shown };
  }
}

/** The item's progress: the live one while it renders, else the last its record holds. */
export const itemProgress = (state: QueueState, item: QueueItem): RenderProgress | null => state.live[item.id] ?? item.progress;

/** True while an item of the queue renders: a single whole-video render must wait. */
export const queueIsRendering = (record: QueueRecord | null) => record?.items.some((item) => item.state === "rendering") ?? false;

/** Items that are waiting or stopped: what the queue still has to do. */
export const unfinishedItems = (record: QueueRecord | null) => record?.items.filter((item) => item.state === "waiting" || item.state === "stopped") ?? [];
