// Native file drops on the window. Loaded on demand, so it ships as its own small module.
import { ipc, type IpcEvent, type Unlisten } from "./ipc";

export const NATIVE_DROP_EVENT = "shell.drag-drop";

export interface NativeDropPayload {
  type: "enter" | "over" | "leave" | "drop";
  paths: string[];
  position: { x: number; y: number };
}

/** The first dropped path, or null for hover events and drops without files. */
export function droppedPath(payload: NativeDropPayload | null | undefined): string | null {
  if (!payload || payload.type !== "drop" || !Array.isArray(payload.paths)) return null;
  const first = payload.paths[0];
  return typeof first === "string" && first !== "" ? first : null;
}

export function subscribeNativeDrop(onPath: (path: string) => void): Promise<Unlisten> {
  return ipc().listen(NATIVE_DROP_EVENT, (e: IpcEvent) => {
    const path = droppedPath(e.payload as NativeDropPayload);
    if (path !== null) onPath(path);
  });
}
