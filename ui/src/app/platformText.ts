// Words that name platform-only things. On Linux they say the neutral thing instead.
import type { Platform } from "../bridge/ipc";
import { ADD_TO_QUEUE_TOOLTIP } from "../features/queue/queueWords";

export interface PlatformText {
  /** The chip label until the back end names the chip: the back end's own fallback label. */
  fallbackChipName: string;
  revealButton: string;
  browseHint: string;
  previewBusyTitle(chipName: string): string;
  previewBusyDetail: string;
  /** The tooltip of Add to Queue, with its shortcut. */
  addToQueueHint: string;
}

const MACOS_TEXT: PlatformText = {
  fallbackChipName: "Apple Silicon",
  revealButton: "Show in Finder",
  browseHint: "or click to browse from Finder",
  previewBusyTitle: () => "Running Apple Silicon GPU & Neural Engine...",
  previewBusyDetail: "bwdif deinterlacing \u2022 Real-ESRGAN SPAN \u2022 VideoToolbox encode",
  addToQueueHint: `${ADD_TO_QUEUE_TOOLTIP} (\u2318\u21e7Return)`,
};

const LINUX_TEXT: PlatformText = {
  fallbackChipName: "CPU",
  revealButton: "Show in Folder",
  browseHint: "or click to browse your files",
  previewBusyTitle: (chipName) => `Running AI restoration on ${chipName}...`,
  previewBusyDetail: "bwdif deinterlacing \u2022 Real-ESRGAN \u2022 x264 encode",
  addToQueueHint: `${ADD_TO_QUEUE_TOOLTIP} (Ctrl+Shift+Enter)`,
};

export const platformText = (platform: Platform): PlatformText => (platform === "linux" ? LINUX_TEXT : MACOS_TEXT);
