// Renders the whole page against a fake shell and waits until its start-up calls have settled.
import { act, render, screen } from "@testing-library/react";
import { App } from "../src/App";
import { FakeShell } from "./fakeShell";

export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

export async function renderApp(shell: FakeShell = new FakeShell()) {
  shell.install();
  const view = render(<App />);
  await flush();
  // The drop subscription is loaded on demand; wait until it is in place.
  await vi.waitFor(() => expect(shell.listenerCount("shell.drag-drop")).toBe(1));
  return { shell, view };
}

/** Loads a video the way a native drop does, with the probe answered by `metadata`. */
export async function dropVideo(shell: FakeShell, metadata: object) {
  shell.answer("probe_video", metadata);
  const path = (metadata as { path: string }).path;
  await act(async () => shell.emit("shell.drag-drop", { type: "drop", paths: [path], position: { x: 0, y: 0 } }));
  await flush();
}

export const button = (name: string | RegExp) => screen.getByRole("button", { name });
