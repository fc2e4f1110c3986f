import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeShell, sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";

describe("start-up", () => {
  it("asks for the chip and subscribes to progress and native drops", async () => {
    const { shell } = await renderApp();
    expect(shell.callsOf("get_system_capabilities")).toHaveLength(1);
    expect(shell.listenerCount("render-progress")).toBe(1);
    expect(shell.listenerCount("shell.drag-drop")).toBe(1);
  });

  it("releases its subscriptions when torn down", async () => {
    const { shell, view } = await renderApp();
    view.unmount();
    expect(shell.listenerCount("render-progress")).toBe(0);
    expect(shell.listenerCount("shell.drag-drop")).toBe(0);
  });

  it("shows the empty drop zone first", async () => {
    await renderApp();
    expect(screen.getByText("Drop video here to restore")).toBeInTheDocument();
    expect(screen.getByText("or click to browse from Finder")).toBeInTheDocument();
    expect(button(/Try with sample video/)).toBeInTheDocument();
  });
});

describe("loading a video", () => {
  it("loads one dropped file with its probed facts", async () => {
    const { shell } = await renderApp();
    shell.answer("probe_video", sdVideo("/m/first.mov"));
    await act(async () => shell.emit("shell.drag-drop", { type: "drop", paths: ["/m/first.mov"], position: { x: 5, y: 5 } }));
    await flush();
    expect(shell.callsOf("probe_video")).toEqual([{ path: "/m/first.mov" }]);
    expect(shell.callsOf("queue_add")).toEqual([]);
    expect(screen.getByText("first.mov")).toBeInTheDocument();
    expect(screen.getByText("640×480 • 30.0 FPS")).toBeInTheDocument();
    expect(screen.getByText("01:15:15")).toBeInTheDocument();
    expect(screen.getByTestId("source-player")).toHaveAttribute("src", "asset://localhost/%2Fm%2Ffirst.mov");
  });

  it("ignores hover events of a native drag", async () => {
    const { shell } = await renderApp();
    await act(async () => shell.emit("shell.drag-drop", { type: "over", paths: ["/m/a.mov"], position: { x: 5, y: 5 } }));
    expect(shell.callsOf("probe_video")).toHaveLength(0);
  });

  it.each([
    ["/m/notes.mp4", "ffprobe failed to analyze video", "ffprobe could not read it as a video: it is damaged, or it is not a video file."],
    ["/m/gone.mp4", "File does not exist: /m/gone.mp4", "The file is not there: it may have been moved, renamed or deleted."],
    ["/m/song.m4a", "No video stream in file: /m/song.m4a", "ffprobe found no picture in it: it holds no video."],
  ])("does not load %s (%s): says why at once and keeps the video before", async (path, error, reason) => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    shell.fail("probe_video", error);
    await act(async () => shell.emit("shell.drag-drop", { type: "drop", paths: [path], position: { x: 0, y: 0 } }));
    await flush();
    const d = within(screen.getByRole("dialog"));
    expect(d.getByRole("heading")).toHaveTextContent(`Can\u2019t Open \u201c${path.split("/").pop()}\u201d`);
    expect(d.getByText(reason)).toBeInTheDocument();
    expect(d.getByText(error)).toBeInTheDocument();
    expect(d.getByText(path)).toBeInTheDocument();
    // What was loaded stays, playing as before.
    expect(screen.getByText("family_1994.mov")).toBeInTheDocument();
    expect(screen.getByTestId("source-player")).toHaveAttribute("src", "asset://localhost/%2FUsers%2Fana%2FMovies%2Ffamily_1994.mov");
    expect(button("Pause")).toBeInTheDocument();
    expect(shell.callsOf("discard_preview")).toHaveLength(0);
    fireEvent.click(d.getByRole("button", { name: "OK" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("plays a file with its facts unknown when no probe program could run", async () => {
    const { shell } = await renderApp();
    shell.fail("probe_video", "Failed to run ffprobe: No such file or directory (os error 2)");
    await act(async () => shell.emit("shell.drag-drop", { type: "drop", paths: ["/m/clip.mp4"], position: { x: 0, y: 0 } }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("clip.mp4")).toBeInTheDocument();
    expect(screen.getByText("Size unknown \u2022 frame rate unknown")).toBeInTheDocument();
    expect(screen.getByText("--:--:--")).toBeInTheDocument();
    expect(screen.queryByText(/640\u00d7480|30\.0 FPS|00:30:00/)).toBeNull();
    expect(screen.getByText("Target Output").nextElementSibling).toHaveTextContent("Unknown");
    expect(button("2\u00d7")).toHaveAttribute("aria-pressed", "true");
    expect(button("Pause")).toBeInTheDocument(); // it plays
  });

  it("a failed load that a newer load has overtaken says nothing", async () => {
    const { shell } = await renderApp();
    shell.hold("probe_video");
    await act(async () => shell.emit("shell.drag-drop", { type: "drop", paths: ["/m/old.mp4"], position: { x: 0, y: 0 } }));
    await act(async () => shell.emit("shell.drag-drop", { type: "drop", paths: ["/m/new.mov"], position: { x: 0, y: 0 } }));
    await act(async () => shell.resolve("probe_video", sdVideo("/m/new.mov"), 1));
    await act(async () => shell.reject("probe_video", "ffprobe failed to analyze video", 0));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("new.mov")).toBeInTheDocument();
  });

  it("opens the native dialog from the drop zone and loads the chosen file", async () => {
    const { shell } = await renderApp();
    shell.answer("shell.open_dialog", "/m/picked.mp4").answer("probe_video", sdVideo("/m/picked.mp4"));
    fireEvent.click(screen.getByTestId("drop-zone"));
    await flush();
    expect(shell.callsOf("shell.open_dialog")[0]).toMatchObject({ directory: false, multiple: true });
    expect(screen.getByText("picked.mp4")).toBeInTheDocument();
  });

  it("does nothing when the dialog is cancelled or fails", async () => {
    const { shell } = await renderApp();
    shell.answer("shell.open_dialog", null);
    fireEvent.click(screen.getByTestId("drop-zone"));
    await flush();
    shell.fail("shell.open_dialog", "portal unavailable");
    fireEvent.click(screen.getByTestId("drop-zone"));
    await flush();
    expect(shell.callsOf("probe_video")).toHaveLength(0);
    expect(console.warn).toHaveBeenCalledWith("Native file dialog error:", "portal unavailable");
  });

  it("probes the sample's disk copy and does not also open the dialog", async () => {
    const shell = new FakeShell();
    await renderApp(shell);
    shell.answer("probe_video", { ...sdVideo(shell.samplePath), fps: 23.98, duration: 7.55 });
    fireEvent.click(button(/Try with sample video/));
    await flush();
    expect(shell.callsOf("probe_video")).toEqual([{ path: shell.samplePath }]);
    expect(shell.callsOf("shell.open_dialog")).toHaveLength(0);
    expect(screen.getByText("00:07:16")).toBeInTheDocument();
  });

  it("falls back to the embedded sample clip when its disk copy cannot be probed", async () => {
    const { shell } = await renderApp();
    shell.fail("probe_video", "Input file does not exist");
    fireEvent.click(button(/Try with sample video/));
    await flush();
    expect(screen.getByText("demo_clip_vhs.mp4")).toBeInTheDocument();
    expect(screen.getByText("640×480 • 24.0 FPS")).toBeInTheDocument();
    expect(screen.getByTestId("source-player")).toHaveAttribute("src", "/demo_sample.mp4");
  });

  it("loads a file dropped on the page itself", async () => {
    const { shell } = await renderApp();
    URL.createObjectURL = () => "blob:local/1";
    const file = new File(["x".repeat(10)], "clip.webm", { type: "video/webm" });
    fireEvent.drop(screen.getByTestId("drop-zone"), { dataTransfer: { files: [file] } });
    await flush();
    expect(shell.callsOf("probe_video")).toHaveLength(0);
    expect(screen.getByText("clip.webm")).toBeInTheDocument();
    expect(screen.getByTestId("source-player")).toHaveAttribute("src", "blob:local/1");
  });

  it("removes the video, and with it the preview's clips", async () => {
    const { shell } = await renderApp();
    shell.answer("discard_preview", null);
    await dropVideo(shell, sdVideo());
    fireEvent.click(button("Remove video"));
    expect(screen.getByText("Drop video here to restore")).toBeInTheDocument();
    expect(shell.callsOf("discard_preview")).toHaveLength(1);
  });

  it("a video that replaces another discards the preview's clips; the first one does not", async () => {
    const { shell } = await renderApp();
    shell.answer("discard_preview", null);
    await dropVideo(shell, sdVideo("/m/first.mov"));
    expect(shell.callsOf("discard_preview")).toHaveLength(0);
    await dropVideo(shell, sdVideo("/m/second.mov"));
    expect(shell.callsOf("discard_preview")).toHaveLength(1);
  });
});

describe("platform words", () => {
  it.each([
    ["macos", "or click to browse from Finder"],
    ["linux", "or click to browse your files"],
  ] as const)("on %s the drop zone says %s", async (platform, hint) => {
    await renderApp(new FakeShell(platform));
    expect(screen.getByText(hint)).toBeInTheDocument();
  });
});
