// Where the current render stands, as one value. The progress dialog is shown in every phase but
// "idle"; the start buttons are disabled while a render is running.
//
// Every start gets a new run number. A render's outcome is applied only while that run is still
// the one running: after Cancel (back to idle) or a newer start, a late outcome changes nothing.

export type RenderKind = "preview" | "full";

export type RenderStatus =
  | { phase: "idle" }
  | { phase: "running"; kind: RenderKind; runId: number }
  /** A full render finished; `completedPath` holds its file. */
  | { phase: "done" }
  | { phase: "failed"; kind: RenderKind; error: string };

export const IDLE: RenderStatus = { phase: "idle" };

/** The kind of render that is running, or null. */
export const runningKind = (status: RenderStatus): RenderKind | null => (status.phase === "running" ? status.kind : null);

export const isDialogOpen = (status: RenderStatus) => status.phase !== "idle";

/** True when an outcome of run `runId` may still change the page. */
export const isCurrentRun = (status: RenderStatus, runId: number) => status.phase === "running" && status.runId === runId;
