import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeShell, sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";

const previewResult = { original_path: "/tmp/kestrova_preview_1/original_3s.mp4", enhanced_path: "/tmp/kestrova_preview_1/enhanced_3s.mp4", duration: 3, output_width: 1280, output_height: 960 };
const dialog = () => screen.getByRole("dialog");

async function readyApp(shell = new FakeShell()) {
  await renderApp(shell);
  await dropVideo(shell, sdVideo());
  return shell;
}

async function progress(shell: FakeShell, payload: object) {
  await act(async () => shell.emit("render-progress", payload));
}

describe("preview", () => {
  it("runs from the playhead with the current settings and shows its seed values", async () => {
    const shell = await readyApp();
    const player = screen.getByTestId("source-player") as HTMLVideoElement;
    player.currentTime = 12.4;
    fireEvent.timeUpdate(player);
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    expect(shell.callsOf("render_preview")).toEqual([{ inputPath: "/Users/ana/Movies/family_1994.mov", startSec: 12.4, scale: 2, deinterlace: true, preset: "vhs", targetFps: null }]);
    const d = within(dialog());
    expect(d.getByText("Rendering 3s Preview")).toBeInTheDocument();
    expect(d.getByText("VHS & Home Video • Apple M2 Pro")).toBeInTheDocument();
    expect(d.getByText("Extracting 3s frames with deinterlacer...")).toBeInTheDocument();
    expect(d.getByText("5%")).toBeInTheDocument();
    expect(d.getByText("0 / 90")).toBeInTheDocument();
    expect(d.getByText("-- FPS")).toBeInTheDocument();
    expect(d.getByText("00:10")).toBeInTheDocument();
    expect(screen.getByTestId("preview-busy-overlay")).toHaveTextContent("Running Apple Silicon GPU & Neural Engine...");
    expect(screen.getByText("Generating...")).toBeInTheDocument();
    expect(button(/Generating/)).toBeDisabled();
    expect(button(/Start Upscale/)).toBeDisabled();
  });

  it("shows each progress event as a whole, clamped", async () => {
    const shell = await readyApp();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await progress(shell, { stage: "AI upscaling frames...", percent: 134.5, current_frame: 40, total_frames: 0, fps: 12.34, eta_seconds: 3725, reused_frames: 0 });
    const d = within(dialog());
    expect(d.getByText("100%")).toBeInTheDocument();
    expect(screen.getByTestId("progress-fill")).toHaveStyle({ width: "100%" });
    expect(d.getByText("40 / --")).toBeInTheDocument();
    expect(d.getByText("12.3 FPS")).toBeInTheDocument();
    expect(d.getByText("62:05")).toBeInTheDocument();
    await progress(shell, { stage: "", percent: 42.6, current_frame: 1, total_frames: 90, fps: 0, eta_seconds: 0, reused_frames: 0 });
    expect(d.getByText("Processing...")).toBeInTheDocument();
    expect(d.getByText("43%")).toBeInTheDocument();
    expect(screen.getByTestId("progress-fill")).toHaveStyle({ width: "42.6%" });
    expect(d.getByText("--:--")).toBeInTheDocument();
  });

  it("enters the comparison when it succeeds", async () => {
    const shell = await readyApp();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await act(async () => shell.resolve("render_preview", previewResult));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Before / After Comparison")).toBeInTheDocument();
    expect(screen.getByTestId("original-player")).toHaveAttribute("src", shell.convertFileSrc(previewResult.original_path));
    expect(screen.getByTestId("enhanced-player")).toHaveAttribute("src", shell.convertFileSrc(previewResult.enhanced_path));
    expect(screen.getByText("AI Restored (1280×960)")).toBeInTheDocument();
    expect(screen.getByText("Original (640×480)")).toBeInTheDocument();
    expect(screen.getByText("3s Quick Preview")).toBeInTheDocument();
    expect(button("Start Full Upscale (2×)")).toBeEnabled();
  });

  it.each([
    ["Input file does not exist: /m/x.mov", "Input file does not exist: /m/x.mov"],
    [{ unexpected: true }, "Preview failed"],
  ])("shows a failure (%o) with only Close, which restores the state before", async (rejection, text) => {
    const shell = await readyApp();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await act(async () => shell.reject("render_preview", rejection));
    await flush();
    const d = within(dialog());
    expect(d.getByText("Preview Failed")).toBeInTheDocument();
    expect(d.getByText(text)).toBeInTheDocument();
    expect(d.queryByText("Cancel")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("Real preview failed:", rejection);
    expect(button(/3s Quick Preview/)).toBeEnabled();
    fireEvent.click(d.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("family_1994.mov")).toBeInTheDocument();
  });
});

describe("full render", () => {
  it("sends its arguments and reports completion with the path", async () => {
    const shell = await readyApp();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    expect(shell.callsOf("upscale_video")).toEqual([{ inputPath: "/Users/ana/Movies/family_1994.mov", outputPath: "", scale: 2, deinterlace: true, preset: "vhs", targetFps: null }]);
    const d = within(dialog());
    expect(d.getByText("Upscaling Video")).toBeInTheDocument();
    expect(d.getByText("Initializing AI pipeline...")).toBeInTheDocument();
    expect(d.getByText("0 / 2263")).toBeInTheDocument(); // 75.5 s × 29.97
    expect(d.getByText("00:30")).toBeInTheDocument();
    expect(screen.getByText("Upscaling...")).toBeInTheDocument();
    expect(button(/3s Quick Preview/)).toBeDisabled();

    await act(async () => shell.resolve("upscale_video", "/Users/ana/Movies/family_1994_restored_2x.mp4"));
    await flush();
    expect(d.getByText("Upscale Complete")).toBeInTheDocument();
    expect(d.getByText("Ready to compare Before & After")).toBeInTheDocument();
    expect(d.getByText("/Users/ana/Movies/family_1994_restored_2x.mp4")).toHaveAttribute("data-tooltip", "/Users/ana/Movies/family_1994_restored_2x.mp4");
    expect(button("Start Upscale (2×)")).toBeEnabled();

    fireEvent.click(d.getByRole("button", { name: "Show in Finder" }));
    await flush();
    expect(shell.callsOf("show_in_finder")).toEqual([{ path: "/Users/ana/Movies/family_1994_restored_2x.mp4" }]);
  });

  it("shows what the render tells while it runs and once it is done, and only for that render", async () => {
    const shell = await readyApp();
    await act(async () => shell.emit("render-notice", { message: "A notice before any render" }));
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    const film = "Film detected: restoring 23.976 frames instead of 29.97";
    await act(async () => shell.emit("render-notice", { message: film }));
    await act(async () => shell.emit("render-notice", { message: film }));
    await act(async () => shell.emit("render-notice", { message: 42 }));
    const d = within(dialog());
    expect(d.getAllByText(film)).toHaveLength(1);
    expect(d.queryByText("A notice before any render")).toBeNull();
    expect(d.getAllByRole("listitem")).toHaveLength(1);

    await act(async () => shell.resolve("upscale_video", "/o/family_2x.mp4"));
    await flush();
    expect(d.getByText("Upscale Complete")).toBeInTheDocument();
    expect(d.getByText(film)).toBeInTheDocument();
  });

  it.each([
    ["Compare Before & After"],
    ["Close dialog"],
  ])("after success, %s opens the full-video comparison", async (control) => {
    const shell = await readyApp();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    await act(async () => shell.resolve("upscale_video", "/o/family_2x.mp4"));
    await flush();
    fireEvent.click(within(dialog()).getByRole("button", { name: control }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Full Video AI Restored")).toBeInTheDocument();
    expect(screen.getByTestId("enhanced-player")).toHaveAttribute("src", shell.convertFileSrc("/o/family_2x.mp4"));
    expect(screen.getByTestId("original-player")).toHaveAttribute("src", shell.convertFileSrc("/Users/ana/Movies/family_1994.mov"));
    expect(screen.getByText("Duration 01:15:15")).toBeInTheDocument();
    expect(screen.getByText("640×480 ➔ 1280×960")).toBeInTheDocument();
  });

  it("takes the finished file as the new source", async () => {
    const shell = await readyApp();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    await act(async () => shell.resolve("upscale_video", "/o/family_2x.mp4"));
    await flush();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Compare Before & After" }));
    shell.answer("probe_video", { ...sdVideo("/o/family_2x.mp4"), width: 1280, height: 960 });
    fireEvent.click(button(/Upscale This Video Further/));
    await flush();
    expect(shell.callsOf("probe_video").at(-1)).toEqual({ path: "/o/family_2x.mp4" });
    expect(screen.getByText("family_2x.mp4")).toBeInTheDocument();
    expect(screen.getByText("1280×960 • 30.0 FPS")).toBeInTheDocument();
  });

  it("shows the failure text and Close clears it", async () => {
    const shell = await readyApp();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    await act(async () => shell.reject("upscale_video", "Real-ESRGAN failed: vkCreateInstance failed -9"));
    await flush();
    expect(within(dialog()).getByText("Real-ESRGAN failed: vkCreateInstance failed -9")).toBeInTheDocument();
    expect(console.warn).toHaveBeenCalledWith("Full upscale failed:", "Real-ESRGAN failed: vkCreateInstance failed -9");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Close dialog" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("does not start twice, nor without a video", async () => {
    const { shell } = await renderApp();
    await act(async () => fireEvent.keyDown(window, { key: "Enter", code: "Enter", metaKey: true }));
    expect(shell.callsOf("upscale_video")).toHaveLength(0);
    await dropVideo(shell, sdVideo());
    fireEvent.click(button("Start Upscale (2×)"));
    await act(async () => fireEvent.keyDown(window, { key: "Enter", code: "Enter", ctrlKey: true }));
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    expect(shell.callsOf("upscale_video")).toHaveLength(1);
    expect(shell.callsOf("render_preview")).toHaveLength(0);
  });
});

describe("cancel", () => {
  it("closes the dialog at once; the late rejection keeps it closed", async () => {
    const shell = await readyApp();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    await flush();
    expect(shell.callsOf("cancel_render")).toEqual([{}]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(button("Start Upscale (2×)")).toBeEnabled();
    await act(async () => shell.reject("upscale_video", "Render cancelled by user"));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(button("Start Upscale (2×)")).toBeEnabled();
  });

  it("closes the dialog even when the cancel command fails", async () => {
    const shell = await readyApp();
    shell.fail("cancel_render", "no render");
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("Cancel invoke failed:", "no render");
  });

  it("a cancelled render settling after a new start changes nothing of the new run", async () => {
    const shell = await readyApp();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    await flush();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await act(async () => shell.reject("upscale_video", "Render cancelled by user"));
    await flush();
    expect(within(dialog()).getByText("Rendering 3s Preview")).toBeInTheDocument();
    expect(within(dialog()).queryByText("Render cancelled by user")).toBeNull();
    expect(button(/Generating/)).toBeDisabled();
    expect(button(/Start Upscale/)).toBeDisabled();
    await act(async () => shell.resolve("render_preview", previewResult));
    await flush();
    expect(screen.getByText("Before / After Comparison")).toBeInTheDocument();
    expect(button("Start Full Upscale (2×)")).toBeEnabled();
  });
});
