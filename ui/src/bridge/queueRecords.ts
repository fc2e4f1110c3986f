// The render queue's records as the back end writes them, read strictly: a record with a key
// missing, a key the page does not know, or a value of the wrong kind is rejected with a text, as
// the other records are. Keys are checked as a set (the queue's records have optional keys).
import { decodeRenderProgress, type RenderProgress } from "./records";

export const QUEUE_STATES = ["waiting", "rendering", "done", "failed", "stopped"] as const;
export type QueueItemState = (typeof QUEUE_STATES)[number];

/** What an item renders with, taken when it was added; editable while it waits. */
export interface QueueSettings {
  preset: string;
  scale: number;
  /** The smoothing target in frames per second, null for the presets that do not smooth. */
  targetFps: number | null;
  deinterlace: boolean;
  ivtc: boolean;
  reuseHeldPictures: boolean;
  /** "" for the source's own folder. */
  exportDir: string;
}

export interface QueueItem {
  id: string;
  inputPath: string;
  state: QueueItemState;
  settings: QueueSettings;
  /** The item's last progress record; null before it first rendered. */
  progress: RenderProgress | null;
  outputPath?: string;
  error?: string;
}

export interface QueueRecord {
  paused: boolean;
  items: QueueItem[];
}

/** A progress record and, when it belongs to a queue item, that item's id. */
export interface ProgressEvent {
  progress: RenderProgress;
  itemId: string | null;
}

export interface NoticeEvent {
  message: string;
  itemId: string | null;
}

const reject = (what: string): never => {
  throw `Unexpected answer from the back end: ${what}`;
};

function objectOf(value: unknown, name: string): Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) reject(`${name} is not an object`);
  return value as Record<string, unknown>;
}

/** The record's keys must be the required ones, plus any of the optional ones, and nothing else. */
function checkKeys(record: Record<string, unknown>, name: string, required: readonly string[], optional: readonly string[] = []): void {
  const keys = Object.keys(record);
  const missing = required.filter((key) => !keys.includes(key));
  const unknown = keys.filter((key) => !required.includes(key) && !optional.includes(key));
  if (missing.length > 0 || unknown.length > 0) {
    reject(`${name} has the keys ${keys.join(", ")} instead of ${required.join(", ")}${optional.length > 0 ? ` (and optionally ${optional.join(", ")})` : ""}`);
  }
}

const text = (value: unknown, name: string): string => (typeof value === "string" ? value : reject(`${name} is not a text`));
const nonEmptyText = (value: unknown, name: string): string => (text(value, name) !== "" ? (value as string) : reject(`${name} is empty`));
const flag = (value: unknown, name: string): boolean => (typeof value === "boolean" ? value : reject(`${name} is not a flag`));
const positive = (value: unknown, name: string): number =>
  typeof value === "number" && Number.isFinite(value) && value > 0 ? value : reject(`${name} is not a positive number`);

const SETTINGS_KEYS = ["preset", "scale", "targetFps", "deinterlace", "ivtc", "reuseHeldPictures", "exportDir"] as const;

export function decodeQueueSettings(value: unknown, name = "QueueSettings"): QueueSettings {
  const record = objectOf(value, name);
  checkKeys(record, name, SETTINGS_KEYS);
  return {
    preset: nonEmptyText(record.preset, `${name}.preset`),
    scale: positive(record.scale, `${name}.scale`),
    targetFps: record.targetFps === null ? null : positive(record.targetFps, `${name}.targetFps`),
    deinterlace: flag(record.deinterlace, `${name}.deinterlace`),
    ivtc: flag(record.ivtc, `${name}.ivtc`),
    reuseHeldPictures: flag(record.reuseHeldPictures, `${name}.reuseHeldPictures`),
    exportDir: text(record.exportDir, `${name}.exportDir`),
  };
}

function decodeItem(value: unknown, name: string): QueueItem {
  const record = objectOf(value, name);
  checkKeys(record, name, ["id", "inputPath", "state", "settings", "progress"], ["outputPath", "error"]);
  const state = record.state;
  if (!QUEUE_STATES.includes(state as QueueItemState)) reject(`${name}.state is ${JSON.stringify(state)}, not one of ${QUEUE_STATES.join(", ")}`);
  const item: QueueItem = {
    id: nonEmptyText(record.id, `${name}.id`),
    inputPath: nonEmptyText(record.inputPath, `${name}.inputPath`),
    state: state as QueueItemState,
    settings: decodeQueueSettings(record.settings, `${name}.settings`),
    progress: record.progress === null ? null : decodeRenderProgress(record.progress),
  };
  if ("outputPath" in record) item.outputPath = nonEmptyText(record.outputPath, `${name}.outputPath`);
  if ("error" in record) item.error = text(record.error, `${name}.error`);
  if (item.state === "done" && item.outputPath === undefined) reject(`${name} is done but has no outputPath`);
  return item;
}

/** The whole queue: the answer of every queue command and the payload of queue-changed. */
export function decodeQueueRecord(value: unknown): QueueRecord {
  const record = objectOf(value, "QueueRecord");
  checkKeys(record, "QueueRecord", ["paused", "items"]);
  const paused = flag(record.paused, "QueueRecord.paused");
  if (!Array.isArray(record.items)) reject("QueueRecord.items is not a list");
  const items = (record.items as unknown[]).map((item, index) => decodeItem(item, `QueueRecord.items[${index}]`));
  const ids = new Set(items.map((item) => item.id));
  if (ids.size !== items.length) reject("QueueRecord.items has two items with one id");
  if (items.filter((item) => item.state === "rendering").length > 1) reject("QueueRecord.items has more than one item rendering");
  return { paused, items };
}

/** Splits off the optional `itemId` of an event's payload; the rest is left to the caller's decoder. */
function withoutItemId(value: unknown, name: string): { rest: unknown; itemId: string | null } {
  const record = objectOf(value, name);
  if (!("itemId" in record)) return { rest: record, itemId: null };
  const { itemId, ...rest } = record;
  return { rest, itemId: nonEmptyText(itemId, `${name}.itemId`) };
}

/** A render-progress payload: the progress record as before, plus `itemId` for a queue item's render. */
export function decodeProgressEvent(value: unknown): ProgressEvent {
  const { rest, itemId } = withoutItemId(value, "RenderProgress");
  return { progress: decodeRenderProgress(rest), itemId };
}

/** A render-notice payload: `{message}`, plus `itemId` for a queue item's render. */
export function decodeNoticeEvent(value: unknown): NoticeEvent {
  const { rest, itemId } = withoutItemId(value, "RenderNotice");
  const record = rest as Record<string, unknown>;
  checkKeys(record, "RenderNotice", ["message"]);
  return { message: nonEmptyText(record.message, "RenderNotice.message"), itemId };
}
