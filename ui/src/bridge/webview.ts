// Native file drops on the window. Loaded on demand, so it ships as its own small module.
import { ipc, type IpcEvent, type Unlisten } from "./ipc";

export const NATIVE_DROP_EVENT = "shell.drag-drop";

export interface NativeDropPayload {
  type: "enter" | "over" | "leave" | "drop";
  paths: string[];
  position: { x: number; y: number };
}

/** The dropped paths, in order; none for hover events and drops without files. */
export function droppedPaths(payload: NativeDropPayload | null | undefined): string[] {
  if (!payload || payload.type !== "drop" || !Array.isArray(payload.paths)) return [];
  return payload.paths.filter((path): path is string => typeof path === "string" && path !== "");
}

export function subscribeNativeDrop(onPaths: (paths: string[]) => void): Promise<Unlisten> {
  return ipc().listen(NATIVE_DROP_EVENT, (e: IpcEvent) => {
    const paths = droppedPaths(e.payload as NativeDropPayload);
    if (paths.length > 0) onPaths(paths);
  });
}
