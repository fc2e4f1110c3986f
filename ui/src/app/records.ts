// What the page keeps about the current source and the pair it compares.
import type { VideoMetadata } from "../bridge/records";

export interface VideoRecord extends VideoMetadata {
  /** URL the page's video element can play. */
  srcUrl: string;
}

export interface PreviewMedia {
  originalUrl: string;
  enhancedUrl: string;
  outputWidth: number;
  outputHeight: number;
  duration: number;
  /** true: the source and the finished full render; false: the 3-second preview pair. */
  isFullVideo: boolean;
}

/** Stand-in facts for a file that could not be probed, so it still plays. */
export function fallbackVideo(name: string, path: string, srcUrl: string, size = 0): VideoRecord {
  return { name, path, srcUrl, size, duration: 30, fps: 29.97, width: 640, height: 480, codec: "h264" };
}

/** Last path component, or "video.mp4" when there is none. */
export function fileNameOf(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  return last !== "" ? last : "video.mp4";
}
