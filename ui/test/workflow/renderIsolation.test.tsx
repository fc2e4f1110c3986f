// A progress event must re-render only the progress dialog: the sidebar and the workspace
// (with its players) keep their last render.
import { act, fireEvent, screen, within } from "@testing-library/react";
import { createElement, memo, type ComponentType } from "react";
import { describe, expect, it, vi } from "vitest";
import { sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";

const renders = { Workspace: 0, PresetSidebar: 0 };

/** Wraps a memoised component so that each render that gets past its memo is counted. */
function counted<P extends object>(name: keyof typeof renders, component: { type: ComponentType<P> }) {
  return memo((props: P) => {
    renders[name] += 1;
    return createElement(component.type, props);
  });
}

vi.mock("../../src/features/workspace/Workspace", async (importOriginal) => {
  const original = await importOriginal<typeof import("../../src/features/workspace/Workspace")>();
  return { Workspace: counted("Workspace", original.Workspace as never) };
});

vi.mock("../../src/features/presets/PresetSidebar", async (importOriginal) => {
  const original = await importOriginal<typeof import("../../src/features/presets/PresetSidebar")>();
  return { PresetSidebar: counted("PresetSidebar", original.PresetSidebar as never) };
});

describe("progress events", () => {
  it("re-render only the dialog", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    const before = { ...renders };
    for (let i = 1; i <= 20; i += 1) {
      await act(async () => shell.emit("render-progress", { stage: "AI upscaling frames...", percent: i * 4, current_frame: i, total_frames: 20, fps: 5, eta_seconds: 20 - i, reused_frames: 0 }));
    }
    expect(within(screen.getByRole("dialog")).getByText("80%")).toBeInTheDocument();
    expect(renders).toEqual(before);
  });
});
