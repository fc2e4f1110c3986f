// Typed calls of the back-end commands and shell facilities. Nothing else in the page invokes by name.
import { ipc, type IpcEvent, type Unlisten } from "./ipc";
import {
  decodePreviewOutput,
  decodeRenderProgress,
  decodeRunnerSpeed,
  decodeSystemCapabilities,
  decodeVideoMetadata,
  type RenderProgress,
} from "./records";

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

export const VIDEO_EXTENSIONS = ["mp4", "mov", "mkv", "avi", "webm", "m4v"];
export const EXPORT_FOLDER_DIALOG_TITLE = "Select Export Folder";
export const RENDER_PROGRESS_EVENT = "render-progress";
export const RENDER_NOTICE_EVENT = "render-notice";

// Answers are read strictly: a record of another shape rejects with a text, as a failed command does.
export const getSystemCapabilities = () => ipc().invoke("get_system_capabilities").then(decodeSystemCapabilities);

export const probeVideo = (path: string) => ipc().invoke("probe_video", { path }).then(decodeVideoMetadata);

export const renderPreview = (args: PreviewArgs) => ipc().invoke("render_preview", { ...args }).then(decodePreviewOutput);

export const upscaleVideo = (args: UpscaleArgs) => ipc().invoke("upscale_video", { ...args }) as Promise<string>;

/** Times the preset's runner on a few pictures: seconds for one picture of the record's size. */
export const measureRenderSpeed = (preset: string) => ipc().invoke("measure_render_speed", { preset }).then(decodeRunnerSpeed);

export const cancelRender = () => ipc().invoke("cancel_render") as Promise<null>;

export const showInFinder = (path: string) => ipc().invoke("show_in_finder", { path }) as Promise<null>;

/** The clips of the preview on show are no longer needed (its video was removed or replaced). */
export const discardPreview = () => ipc().invoke("discard_preview") as Promise<null>;

export const startWindowDragging = () => ipc().invoke("shell.start_dragging", {}) as Promise<null>;

export function listenRenderProgress(onProgress: (progress: RenderProgress) => void): Promise<Unlisten> {
  return ipc().listen(RENDER_PROGRESS_EVENT, (e: IpcEvent) => {
    let progress: RenderProgress;
    try {
      progress = decodeRenderProgress(e.payload);
    } catch (problem) {
      console.warn("Ignored a progress report:", problem);
      return;
    }
    onProgress(progress);
  });
}

/** What a render tells besides its progress: that it found film, resumes, or leaves a stream out. */
export function listenRenderNotice(onNotice: (message: string) => void): Promise<Unlisten> {
  return ipc().listen(RENDER_NOTICE_EVENT, (e: IpcEvent) => {
    const payload = e.payload as { message?: unknown } | null;
    if (payload && typeof payload.message === "string" && payload.message !== "") onNotice(payload.message);
  });
}

/** Resolves with a single path, or null when the user cancelled (or the dialog returned anything else). */
function singlePath(result: unknown): string | null {
  return typeof result === "string" && result !== "" ? result : null;
}

export async function openVideoDialog(): Promise<string | null> {
  const result = await ipc().invoke("shell.open_dialog", {
    directory: false,
    multiple: false,
    filters: [{ name: "Video", extensions: VIDEO_EXTENSIONS }],
  });
  return singlePath(result);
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
