// What the page keeps about the current source and the pair it compares.
import type { VideoMetadata } from "../bridge/records";

export interface VideoRecord extends VideoMetadata {
  /** URL the page's video element can play. */
  srcUrl: string;
  /**
   * false: the facts could not be read (no probe program could run), and the numbers are
   * placeholders that the page shows as unknown.
   */
  factsKnown: boolean;
}

export interface PreviewMedia {
  originalUrl: string;
  enhancedUrl: string;
  outputWidth: number;
  outputHeight: number;
  duration: number;
  /** The source's frame rate: one of its frames is how closely the two sides must agree. */
  sourceFps: number;
  /** true: the source and the finished full render; false: the 3-second preview pair. */
  isFullVideo: boolean;
}

/**
 * A file whose facts could not be read because no probe program could run: it still plays, its
 * facts show as unknown, and these placeholders only keep the arithmetic going.
 */
export function unknownFactsVideo(name: string, path: string, srcUrl: string, size = 0): VideoRecord {
  return { name, path, srcUrl, size, duration: 30, fps: 29.97, width: 640, height: 480, codec: "h264", factsKnown: false };
}

/** Last path component, or "video.mp4" when there is none. */
export function fileNameOf(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  return last !== "" ? last : "video.mp4";
}
