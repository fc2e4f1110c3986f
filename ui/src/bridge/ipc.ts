// The injected native interface and the page's single access point to it.

export type Platform = "linux" | "macos";

export interface IpcEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface KestrovaIpc {
  invoke(cmd: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (e: IpcEvent) => void): Promise<Unlisten>;
  convertFileSrc(path: string): string;
  platform: Platform;
  samplePath: string;
}

declare global {
  interface Window {
    __KESTROVA_IPC__?: KestrovaIpc;
  }
}

export const MISSING_SHELL_TEXT = "Kestrova's native side is not available (page opened outside the app window)";

function guessPlatform(): Platform {
  const hint = typeof navigator === "undefined" ? "" : navigator.platform || navigator.userAgent;
  return /mac/i.test(hint) ? "macos" : "linux";
}

// Stands in when the page runs in a plain browser: nothing native works, nothing crashes.
const detachedIpc: KestrovaIpc = {
  invoke: () => Promise.reject(MISSING_SHELL_TEXT),
  listen: () => Promise.resolve(() => {}),
  convertFileSrc: (path) => path,
  platform: guessPlatform(),
  samplePath: "",
};

export function ipc(): KestrovaIpc {
  return (typeof window !== "undefined" && window.__KESTROVA_IPC__) || detachedIpc;
}
