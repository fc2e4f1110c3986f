// Typed calls of the back-end commands and shell facilities. Nothing else in the page invokes by name.
import { ipc, type IpcEvent, type Unlisten } from "./ipc";
import {
  decodePreviewOutput,
  decodeRunnerSpeed,
  decodeSystemCapabilities,
  decodeVideoMetadata,
} from "./records";
import { decodeNoticeEvent, decodeProgressEvent, decodeQueueRecord, type ProgressEvent, type QueueRecord, type QueueSettings } from "./queueRecords";

export interface RenderArgs {
  inputPath: string;
  scale: number;
  deinterlace: boolean;
  preset: string;
  targetFps: number | null;
}

export interface PreviewArgs extends RenderArgs {
  startSec: number;
}

export interface UpscaleArgs extends RenderArgs {
  outputPath: string;
}

/** `upscale_video`'s settings for many files at once: each becomes a queue item, named by the usual rule in `exportDir`. */
export interface QueueAddArgs extends Omit<RenderArgs, "inputPath"> {
  inputPaths: string[];
  /** "" for each source's own folder. */
  exportDir: string;
}

export const VIDEO_EXTENSIONS = ["mp4", "mov", "mkv", "avi", "webm", "m4v"];
export const EXPORT_FOLDER_DIALOG_TITLE = "Select Export Folder";
export const RENDER_PROGRESS_EVENT = "render-progress";
export const RENDER_NOTICE_EVENT = "render-notice";
export const QUEUE_CHANGED_EVENT = "queue-changed";

// Answers are read strictly: a record of another shape rejects with a text, as a failed command does.
export const getSystemCapabilities = () => ipc().invoke("get_system_capabilities").then(decodeSystemCapabilities);

export const probeVideo = (path: string) => ipc().invoke("probe_video", { path }).then(decodeVideoMetadata);

export const renderPreview = (args: PreviewArgs) => ipc().invoke("render_preview", { ...args }).then(decodePreviewOutput);

export const upscaleVideo = (args: UpscaleArgs) => ipc().invoke("upscale_video", { ...args }) as Promise<string>;

/** Times the preset's runner on a few pictures: seconds for one picture of the record's size. */
export const measureRenderSpeed = (preset: string) => ipc().invoke("measure_render_speed", { preset }).then(decodeRunnerSpeed);

export const cancelRender = () => ipc().invoke("cancel_render") as Promise<null>;

// The render queue: every command answers the whole queue record.
const queueCommand = (cmd: string, args: object = {}): Promise<QueueRecord> => ipc().invoke(cmd, args).then(decodeQueueRecord);
export const queueAdd = (args: QueueAddArgs) => queueCommand("queue_add", { ...args });
export const queueList = () => queueCommand("queue_list");
export const queueUpdate = (id: string, settings: QueueSettings) => queueCommand("queue_update", { id, settings: { ...settings } });
export const queueMove = (id: string, index: number) => queueCommand("queue_move", { id, index });
export const queueRemove = (id: string) => queueCommand("queue_remove", { id });
export const queuePause = () => queueCommand("queue_pause");
export const queueResume = () => queueCommand("queue_resume");
export const queueRetry = (id: string) => queueCommand("queue_retry", { id });
export const queueClearFinished = () => queueCommand("queue_clear_finished");

export const showInFinder = (path: string) => ipc().invoke("show_in_finder", { path }) as Promise<null>;

/** The clips of the preview on show are no longer needed (its video was removed or replaced). */
export const discardPreview = () => ipc().invoke("discard_preview") as Promise<null>;

export const startWindowDragging = () => ipc().invoke("shell.start_dragging", {}) as Promise<null>;

/** Every progress record, a queue item's (with its `itemId`) as well as a single render's. */
export function listenRenderProgress(onProgress: (event: ProgressEvent) => void): Promise<Unlisten> {
  return ipc().listen(RENDER_PROGRESS_EVENT, (e: IpcEvent) => {
    let event: ProgressEvent;
    try {
      event = decodeProgressEvent(e.payload);
    } catch (problem) {
      console.warn("Ignored a progress report:", problem);
      return;
    }
    onProgress(event);
  });
}

/** What a render tells besides its progress: that it found film, resumes, or leaves a stream out. */
export function listenRenderNotice(onNotice: (message: string, itemId: string | null) => void): Promise<Unlisten> {
  return ipc().listen(RENDER_NOTICE_EVENT, (e: IpcEvent) => {
    try {
      const notice = decodeNoticeEvent(e.payload);
      onNotice(notice.message, notice.itemId);
    } catch (problem) {
      console.warn("Ignored a render notice:", problem);
    }
  });
}

/** The whole queue, after every change to it. */
export function listenQueueChanged(onQueue: (queue: QueueRecord) => void): Promise<Unlisten> {
  return ipc().listen(QUEUE_CHANGED_EVENT, (e: IpcEvent) => {
    let queue: QueueRecord;
    try {
      queue = decodeQueueRecord(e.payload);
    } catch (problem) {
      console.warn("Ignored a queue record:", problem);
      return;
    }
    onQueue(queue);
  });
}

/** Resolves with a single path, or null when the user cancelled (or the dialog returned anything else). */
function singlePath(result: unknown): string | null {
  return typeof result === "string" && result !== "" ? result : null;
}

/** The chosen videos (one or several), or an empty list when the user cancelled. */
export async function openVideoDialog(): Promise<string[]> {
  const result = await ipc().invoke("shell.open_dialog", {
    directory: false,
    multiple: true,
    filters: [{ name: "Video", extensions: VIDEO_EXTENSIONS }],
  });
  const single = singlePath(result);
  if (single !== null) return [single];
  return Array.isArray(result) ? result.filter((path): path is string => typeof path === "string" && path !== "") : [];
}

export async function openExportFolderDialog(): Promise<string | null> {
  const result = await ipc().invoke("shell.open_dialog", {
    directory: true,
    multiple: false,
    title: EXPORT_FOLDER_DIALOG_TITLE,
  });
  return singlePath(result);
}

export const playableUrl = (path: string) => ipc().convertFileSrc(path);
export const shellPlatform = () => ipc().platform;
export const samplePath = () => ipc().samplePath;
