// A message the page shows in a dialog of its own because something the user asked for could not
// be done; the page otherwise stays as it was.

export type Notice =
  /** A file was not loaded: it is missing, or ffprobe could not read it as a video. */
  | { kind: "load-failed"; name: string; path: string; reason: string }
  /** No file manager showed the file. */
  | { kind: "reveal-failed"; path: string; reason: string };
