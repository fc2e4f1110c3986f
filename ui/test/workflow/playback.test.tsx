import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FakeShell, sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";
import { playing } from "../setup";

const previewResult = { original_path: "/t/original_3s.mp4", enhanced_path: "/t/enhanced_3s.mp4", duration: 3, output_width: 1280, output_height: 960 };

async function comparisonApp(shell = new FakeShell()) {
  await renderApp(shell);
  await dropVideo(shell, sdVideo());
  fireEvent.click(button(/3s Quick Preview/));
  await flush();
  await act(async () => shell.resolve("render_preview", previewResult));
  await flush();
  return shell;
}

const original = () => screen.getByTestId("original-player") as HTMLVideoElement;
const enhanced = () => screen.getByTestId("enhanced-player") as HTMLVideoElement;

describe("keyboard", () => {
  it("Space toggles playback, except in a slider", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    const player = screen.getByTestId("source-player") as HTMLVideoElement;
    expect(playing.get(player)).toBe(true);
    fireEvent.keyDown(window, { key: " ", code: "Space" });
    expect(button("Play")).toBeInTheDocument();
    expect(playing.get(player)).toBe(false);
    fireEvent.keyDown(screen.getByRole("slider"), { key: " ", code: "Space" });
    expect(button("Play")).toBeInTheDocument();
  });

  it("Control+Enter starts the full render", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    fireEvent.keyDown(window, { key: "Enter", code: "Enter", ctrlKey: true });
    await flush();
    expect(shell.callsOf("upscale_video")).toHaveLength(1);
  });
});

describe("source player", () => {
  it("a click on the picture toggles playback; the control bar keeps its clicks", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    fireEvent.click(screen.getByTestId("source-player"));
    expect(button("Play")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("slider").parentElement!);
    expect(button("Play")).toBeInTheDocument();
  });

  it("the timeline seeks the player", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    fireEvent.change(screen.getByRole("slider"), { target: { value: "20.5" } });
    expect((screen.getByTestId("source-player") as HTMLVideoElement).currentTime).toBe(20.5);
    expect(screen.getByText("00:20:15 / 01:15:15")).toBeInTheDocument();
  });
});

describe("comparison", () => {
  it("drags the divider with window listeners and clamps it to the stage", async () => {
    await comparisonApp();
    const stage = screen.getByTestId("comparison-stage");
    stage.getBoundingClientRect = () => ({ left: 100, width: 400, top: 0, height: 300, right: 500, bottom: 300, x: 100, y: 0, toJSON: () => ({}) });
    const layer = screen.getByTestId("enhanced-layer");
    expect(layer.style.clipPath).toBe("inset(0 0 0 50%)");
    fireEvent.mouseDown(screen.getByTestId("divider-handle"));
    fireEvent.mouseMove(window, { clientX: 150 });
    expect(layer.style.clipPath).toBe("inset(0 0 0 13%)");
    fireEvent.mouseMove(window, { clientX: 20 });
    expect(layer.style.clipPath).toBe("inset(0 0 0 0%)");
    fireEvent.mouseMove(window, { clientX: 900 });
    expect(layer.style.clipPath).toBe("inset(0 0 0 100%)");
    fireEvent.mouseUp(window);
    fireEvent.mouseMove(window, { clientX: 300 });
    expect(layer.style.clipPath).toBe("inset(0 0 0 100%)");
  });

  it("pans only when zoomed and re-centres at 1× Fit", async () => {
    await comparisonApp();
    const stage = screen.getByTestId("comparison-stage");
    const wrapper = () => original().parentElement!;
    fireEvent.mouseDown(stage, { clientX: 200, clientY: 200 });
    fireEvent.mouseMove(window, { clientX: 250, clientY: 200 });
    fireEvent.mouseUp(window);
    expect(wrapper().style.transform).toBe("scale(1) translate(0px, 0px)");

    fireEvent.click(button("4×"));
    expect(button("4×")).toHaveAttribute("data-tooltip", "Pixel peep (400%)");
    fireEvent.mouseDown(stage, { clientX: 200, clientY: 200 });
    fireEvent.mouseMove(window, { clientX: 250, clientY: 200 });
    fireEvent.mouseUp(window);
    expect(wrapper().style.transform).toBe("scale(4) translate(12.5px, 0px)");
    expect(enhanced().parentElement!.style.transform).toBe(wrapper().style.transform);

    fireEvent.click(button("1× Fit"));
    expect(wrapper().style.transform).toBe("scale(1) translate(0px, 0px)");
  });

  it("drives both players as one pair: paused, the original stands on the restored side's time", async () => {
    await comparisonApp();
    const o = original();
    const e = enhanced();
    // In the page's test engine the players never get data: the pair waits, and says so.
    expect(screen.getByTestId("comparison-stage")).toHaveAttribute("data-pair-status", "buffering");
    expect(screen.getByTestId("pair-buffering")).toHaveTextContent("Buffering");
    expect(button("Pause")).toBeInTheDocument();
    e.currentTime = 1.3;
    o.currentTime = 1.45;
    fireEvent.click(button("Pause"));
    expect(o.currentTime).toBe(1.3);
    expect(screen.getByTestId("comparison-stage")).toHaveAttribute("data-pair-status", "paused");
    expect(screen.queryByTestId("pair-buffering")).toBeNull();
    expect(button("Play")).toBeInTheDocument();
  });

  it("seeks both players from the timeline", async () => {
    await comparisonApp();
    fireEvent.change(screen.getByRole("slider"), { target: { value: "2.2" } });
    expect([original().currentTime, enhanced().currentTime]).toEqual([2.2, 2.2]);
    expect(screen.getByText("00:02:06 / 00:03:00")).toBeInTheDocument();
  });

  it("shows Play when the web view refuses to play the pair", async () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.reject(Object.assign(new Error("no"), { name: "NotAllowedError" })));
    await comparisonApp();
    for (const player of [original(), enhanced()]) Object.defineProperty(player, "readyState", { value: 4 });
    fireEvent(original(), new Event("canplay"));
    await flush();
    expect(button("Play")).toBeInTheDocument();
    expect(screen.getByTestId("comparison-stage")).toHaveAttribute("data-pair-status", "paused");
  });

  it("a full-video comparison starts at the source playhead and hands its position back", async () => {
    const shell = new FakeShell();
    await renderApp(shell);
    await dropVideo(shell, sdVideo());
    const source = screen.getByTestId("source-player") as HTMLVideoElement;
    source.currentTime = 12.3;
    fireEvent.timeUpdate(source);
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    await act(async () => shell.resolve("upscale_video", "/o/out.mp4"));
    await flush();
    fireEvent.click(button("Compare Before & After"));
    await flush();
    expect(original().currentTime).toBe(12.3);
    expect(enhanced().currentTime).toBe(12.3);
    enhanced().currentTime = 20;
    fireEvent.timeUpdate(enhanced());
    fireEvent.click(button(/Exit Comparison/));
    const back = screen.getByTestId("source-player") as HTMLVideoElement;
    fireEvent(back, new Event("loadedmetadata"));
    expect(back.currentTime).toBe(20);
    expect(screen.getByText("00:20:00 / 01:15:15")).toBeInTheDocument();
  });

  it("keeps the divider between comparisons and resets the zoom for a new pair", async () => {
    const shell = await comparisonApp();
    const stage = screen.getByTestId("comparison-stage");
    stage.getBoundingClientRect = () => ({ left: 0, width: 200, top: 0, height: 100, right: 200, bottom: 100, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.mouseDown(screen.getByTestId("divider-handle"));
    fireEvent.mouseMove(window, { clientX: 50 });
    fireEvent.mouseUp(window);
    fireEvent.click(button("2×"));
    fireEvent.click(button(/Exit Comparison/));
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await act(async () => shell.resolve("render_preview", previewResult));
    await flush();
    expect(screen.getByTestId("enhanced-layer").style.clipPath).toBe("inset(0 0 0 25%)");
    expect(button("1× Fit")).toHaveAttribute("aria-pressed", "true");
  });

  it("labels frame rates under motion smoothing", async () => {
    const shell = new FakeShell();
    await renderApp(shell);
    fireEvent.click(button(/Smooth 60 FPS/));
    await dropVideo(shell, { ...sdVideo(), fps: 29.9 });
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    expect(shell.callsOf("render_preview")[0]).toMatchObject({ preset: "fps60", targetFps: 60 });
    await act(async () => shell.resolve("render_preview", previewResult));
    await flush();
    expect(screen.getByText("Original (29.9 FPS)")).toBeInTheDocument();
    expect(screen.getByText("AI Smooth (60.0 FPS)")).toBeInTheDocument();
    expect(screen.getByText("29.9 FPS ➔ 60.0 FPS (640×480)")).toBeInTheDocument();
    expect(button("Start Smoothing (60 FPS)")).toBeEnabled();
  });
});
