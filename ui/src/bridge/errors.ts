// How a rejected invocation becomes the text the user sees, and what the page reads from the back
// end's error texts.
import { MISSING_SHELL_TEXT } from "./ipc";

// The beginnings of the back end's texts the page tells apart (the contract test checks them).
export const FFPROBE_COULD_NOT_RUN = "Failed to run ffprobe: ";
export const REVEAL_FAILED = "Failed to open finder: ";
export const FILE_MISSING = "File does not exist: ";
export const NOT_ANALYSED = "ffprobe failed to analyze video";
export const NO_VIDEO_STREAM = "No video stream in file: ";
// The queue's refusals of a request made against a list that has changed meanwhile (the item left,
// or started rendering, before the request arrived).
export const NO_QUEUE_ITEM = "No queue item with that id.";
export const ONLY_WAITING_CHANGES = "Only a waiting item can be changed.";
export const PAUSE_BEFORE_REMOVING = "Pause the queue before removing the item that is rendering.";

/** True when the queue refused because the page's list was out of date: the page reads it again. */
export function queueChangedMeanwhile(text: string): boolean {
  return text === NO_QUEUE_ITEM || text === ONLY_WAITING_CHANGES || text === PAUSE_BEFORE_REMOVING;
}

// A text as it is, else an error's message, else the caller's fallback. An empty text counts as no
// text.
export function rejectionText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error !== "" ? error : fallback;
  if (error !== null && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}

/**
 * True when the probe could not look at the file at all (no probe program could run, or there is
 * no native side): the file may still play. Every other probe error means the file was looked at
 * and is missing or not a video.
 */
export function probeCouldNotRun(text: string): boolean {
  return text.startsWith(FFPROBE_COULD_NOT_RUN) || text === MISSING_SHELL_TEXT;
}

/** Why a file was not loaded, in words for the user; texts the page does not know stay as they are. */
export function loadFailureReason(text: string): string {
  if (text.startsWith(FILE_MISSING)) return "The file is not there: it may have been moved, renamed or deleted.";
  if (text.startsWith(NOT_ANALYSED)) return "ffprobe could not read it as a video: it is damaged, or it is not a video file.";
  if (text.startsWith(NO_VIDEO_STREAM)) return "ffprobe found no picture in it: it holds no video.";
  return text;
}

/** What went wrong when a file could not be shown, without the back end's opening words. */
export function revealFailureReason(text: string): string {
  return text.startsWith(REVEAL_FAILED) ? text.slice(REVEAL_FAILED.length) : text;
}
