// In-memory stand-in for the desktop shell's injected interface. Each invocation is recorded and
// stays pending until the test settles it, unless a command has a canned answer.
import type { IpcEvent, KestrovaIpc, Platform } from "../src/bridge/ipc";

interface PendingCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
  settled: boolean;
}

type Answer = { value: unknown } | { error: unknown };

export class FakeShell implements KestrovaIpc {
  platform: Platform;
  samplePath = "/opt/kestrova/share/demo_sample.mp4";
  readonly calls: PendingCall[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<string, Set<(e: IpcEvent) => void>>();

  constructor(platform: Platform = "macos") {
    this.platform = platform;
    this.answer("get_system_capabilities", { os: "macos", arch: "aarch64", has_apple_silicon: true, chip_name: "Apple M2 Pro" });
    this.answer("cancel_render", null);
    this.answer("show_in_finder", null);
    this.answer("shell.start_dragging", null);
  }

  install(): this {
    window.__KESTROVA_IPC__ = this;
    return this;
  }

  /** Every later call of `cmd` resolves with `value` at once. */
  answer(cmd: string, value: unknown): this {
    this.answers.set(cmd, { value });
    return this;
  }

  /** Every later call of `cmd` rejects with `error` at once. */
  fail(cmd: string, error: unknown): this {
    this.answers.set(cmd, { error });
    return this;
  }

  /** Removes a canned answer: later calls stay pending. */
  hold(cmd: string): this {
    this.answers.delete(cmd);
    return this;
  }

  invoke = (cmd: string, args?: object): Promise<unknown> =>
    new Promise((resolve, reject) => {
      const call: PendingCall = { cmd, args: { ...(args ?? {}) }, resolve, reject, settled: false };
      this.calls.push(call);
      const answer = this.answers.get(cmd);
      if (!answer) return;
      call.settled = true;
      if ("value" in answer) resolve(answer.value);
      else reject(answer.error);
    });

  listen = (event: string, handler: (e: IpcEvent) => void): Promise<() => void> => {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
    return Promise.resolve(() => this.listeners.get(event)?.delete(handler));
  };

  convertFileSrc = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

  emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler({ event, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  private pendingCall(cmd: string, index?: number): PendingCall {
    const pending = this.calls.filter((call) => call.cmd === cmd && !call.settled);
    const call = index === undefined ? pending[0] : this.calls.filter((c) => c.cmd === cmd)[index];
    if (!call || call.settled) throw new Error(`no pending ${cmd}`);
    call.settled = true;
    return call;
  }

  /** Settles the oldest pending call of `cmd` (or its call number `index`). */
  resolve(cmd: string, value: unknown, index?: number): void {
    this.pendingCall(cmd, index).resolve(value);
  }

  reject(cmd: string, error: unknown, index?: number): void {
    this.pendingCall(cmd, index).reject(error);
  }
}

export const sdVideo = (path = "/Users/ana/Movies/family_1994.mov") => ({
  name: path.split("/").pop()!,
  path,
  size: 48_000_000,
  duration: 75.5,
  fps: 29.97,
  width: 640,
  height: 480,
  codec: "h264",
});

export const hdVideo = (path = "/Users/ana/Movies/wedding.mp4") => ({ ...sdVideo(path), width: 1920, height: 1080 });
