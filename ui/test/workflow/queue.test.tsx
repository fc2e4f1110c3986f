// The render queue in the page: adding to it, its panel, and what the page does with it at start.
import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { QUEUE_STARTUP_KEY } from "../../src/features/queue/queueStartup";
import { FakeShell, sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";

const settings = { preset: "vhs", scale: 2, targetFps: null, deinterlace: true, ivtc: true, reuseHeldPictures: true, exportDir: "" };
const progress = (percent: number) => ({ stage: "Upscaling frames...", percent, current_frame: percent, total_frames: 100, fps: 2, eta_seconds: (100 - percent) / 2, reused_frames: 0 });
type State = "waiting" | "rendering" | "done" | "failed" | "stopped";
const item = (id: string, state: State, extra: object = {}) => ({ id, inputPath: `/tapes/${id}.avi`, state, settings, progress: null, ...extra });
const queue = (items: object[], paused = false) => ({ paused, items });
const panel = () => within(screen.getByTestId("queue-panel"));
const rows = () => screen.queryAllByTestId("queue-item");

async function emit(shell: FakeShell, event: string, payload: unknown) {
  await act(async () => shell.emit(event, payload));
  await flush();
}

/** The page with the queue the back end answers at start. */
async function withQueue(record: object, shell = new FakeShell("linux")) {
  shell.answer("queue_list", record);
  await renderApp(shell);
  await flush();
  return shell;
}

describe("adding to the queue", () => {
  it("several dropped files join the queue with the current settings, and the page says so", async () => {
    const shell = await withQueue(queue([]));
    expect(panel().getByText(/Drop several videos on the window/)).toBeInTheDocument();
    shell.answer("queue_add", queue([item("a", "rendering"), item("b", "waiting"), item("c", "waiting")]));
    await emit(shell, "shell.drag-drop", { type: "drop", paths: ["/tapes/a.avi", "/tapes/b.avi", "/tapes/c.avi"], position: { x: 1, y: 1 } });
    expect(shell.callsOf("queue_add")).toEqual([{ inputPaths: ["/tapes/a.avi", "/tapes/b.avi", "/tapes/c.avi"], exportDir: "", scale: 2, deinterlace: true, preset: "vhs", targetFps: null }]);
    expect(shell.callsOf("probe_video").filter((call) => call.path === "/tapes/a.avi")).toEqual([]);
    expect(panel().getByRole("status")).toHaveTextContent("Added 3 videos to the queue.");
    expect(rows().map((row) => row.getAttribute("data-item-id"))).toEqual(["a", "b", "c"]);
    // The empty workspace stays: nothing was loaded.
    expect(screen.getByTestId("drop-zone")).toBeInTheDocument();
  });

  it("several files chosen in the open dialog join the queue; one loads as before", async () => {
    const shell = await withQueue(queue([]));
    shell.answer("shell.open_dialog", ["/tapes/a.avi", "/tapes/b.avi"]).answer("queue_add", queue([item("a", "waiting"), item("b", "waiting")], true));
    fireEvent.click(screen.getByTestId("drop-zone"));
    await flush();
    expect(shell.callsOf("queue_add")[0].inputPaths).toEqual(["/tapes/a.avi", "/tapes/b.avi"]);
    shell.answer("shell.open_dialog", ["/m/one.mov"]).answer("probe_video", sdVideo("/m/one.mov"));
    fireEvent.click(screen.getByTestId("drop-zone"));
    await flush();
    expect(screen.getByText("one.mov")).toBeInTheDocument();
    expect(shell.callsOf("queue_add")).toHaveLength(1);
  });

  it.each([
    ["60 FPS", /^60 FPS/, 60],
    ["120 FPS", /^120 FPS/, 120],
  ])("smoothing to %s: the files are added at once with that target, unprobed", async (_label, target, fps) => {
    const shell = await withQueue(queue([]));
    await dropVideo(shell, sdVideo("/m/loaded.mov"));
    fireEvent.click(button(/Smooth 60 FPS/));
    fireEvent.click(button(target));
    shell.answer("queue_add", queue([]));
    const probes = shell.callsOf("probe_video").length;
    await emit(shell, "shell.drag-drop", { type: "drop", paths: ["/tapes/a.avi", "/tapes/b.avi"], position: { x: 1, y: 1 } });
    expect(shell.callsOf("queue_add")).toEqual([{ inputPaths: ["/tapes/a.avi", "/tapes/b.avi"], exportDir: "", scale: 2, deinterlace: false, preset: "fps60", targetFps: fps }]);
    expect(shell.callsOf("probe_video")).toHaveLength(probes);
  });

  it("twice each source's rate: each file is probed and added with its own target", async () => {
    const shell = await withQueue(queue([]));
    fireEvent.click(button(/Smooth 60 FPS/));
    await dropVideo(shell, sdVideo("/m/loaded.mov"));
    fireEvent.click(button(/^2× FPS/));
    shell.answer("queue_add", queue([]));
    shell.answer("probe_video", { ...sdVideo("/tapes/pal.avi"), fps: 25 });
    await emit(shell, "shell.drag-drop", { type: "drop", paths: ["/tapes/pal.avi", "/tapes/pal2.avi"], position: { x: 1, y: 1 } });
    expect(shell.callsOf("queue_add").map((call) => [call.inputPaths, call.targetFps, call.preset])).toEqual([
      [["/tapes/pal.avi"], 50, "fps60"],
      [["/tapes/pal2.avi"], 50, "fps60"],
    ]);
  });

  it("a refused add says why in the panel", async () => {
    const shell = await withQueue(queue([]));
    shell.fail("queue_add", "Not a regular file: /tapes");
    await emit(shell, "shell.drag-drop", { type: "drop", paths: ["/tapes", "/b.avi"], position: { x: 1, y: 1 } });
    expect(panel().getByRole("status")).toHaveTextContent("Could not add to the queue: Not a regular file: /tapes");
  });

  it("Add to Queue and Ctrl+Shift+Enter add the loaded video with the settings and export folder", async () => {
    window.localStorage.setItem("kestrova_export_dir", "/home/ana/Restored");
    const shell = await withQueue(queue([]));
    await dropVideo(shell, sdVideo());
    fireEvent.click(button("4× (2560×1920)"));
    shell.answer("queue_add", queue([item("a", "waiting")]));
    expect(button(/Add to Queue/)).toHaveAttribute("data-tooltip", "Add this video to the render queue with these settings and export folder (Ctrl+Shift+Enter)");
    fireEvent.click(button(/Add to Queue/));
    await flush();
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true, shiftKey: true });
    await flush();
    const expected = { inputPaths: ["/Users/ana/Movies/family_1994.mov"], exportDir: "/home/ana/Restored", scale: 4, deinterlace: true, preset: "vhs", targetFps: null };
    expect(shell.callsOf("queue_add")).toEqual([expected, expected]);
    expect(shell.callsOf("upscale_video")).toEqual([]);
    expect(panel().getByRole("status")).toHaveTextContent("Added family_1994.mov to the queue.");
  });
});

describe("while the queue renders", () => {
  it("a whole-video render waits and says why; a preview does not", async () => {
    const shell = await withQueue(queue([item("a", "rendering", { progress: progress(10) })]));
    await dropVideo(shell, sdVideo());
    expect(button(/Start Upscale/)).toBeDisabled();
    expect(button(/Start Upscale/).parentElement).toHaveAttribute("data-tooltip", "The queue is rendering: add this video to the queue, or pause the queue first.");
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    await flush();
    expect(shell.callsOf("upscale_video")).toEqual([]);
    expect(button(/3s Quick Preview/)).toBeEnabled();
    await emit(shell, "queue-changed", queue([item("a", "done", { outputPath: "/o/a.mp4" })]));
    expect(button(/Start Upscale/)).toBeEnabled();
  });

  it("a queue item's progress goes to its row, never to the single render's dialog", async () => {
    const shell = await withQueue(queue([item("a", "rendering", { progress: progress(10) }), item("b", "waiting")]));
    expect(panel().getByText("10% \u00b7 2.0 FPS \u00b7 00:45 left")).toBeInTheDocument();
    await dropVideo(shell, sdVideo());
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await emit(shell, "render-progress", { ...progress(60), itemId: "a" });
    expect(within(screen.getByRole("dialog")).queryByText("60%")).toBeNull();
    expect(within(screen.getByRole("dialog")).getByText("5%")).toBeInTheDocument();
    expect(panel().getByText("60% \u00b7 2.0 FPS \u00b7 00:20 left")).toBeInTheDocument();
    await emit(shell, "render-notice", { message: "Resuming from segment 3", itemId: "a" });
    expect(panel().getByText("Resuming from segment 3")).toBeInTheDocument();
    expect(within(screen.getByRole("dialog")).queryByText("Resuming from segment 3")).toBeNull();
  });
});

describe("the panel", () => {
  it("shows every state with its own actions", async () => {
    const shell = await withQueue(
      queue([
        item("w", "waiting"),
        item("r", "rendering", { progress: progress(40), outputPath: "/o/r.mp4" }),
        item("d", "done", { progress: progress(100), outputPath: "/o/d_kestrova_vhs_2x.mp4" }),
        item("f", "failed", { error: "The video is no longer at /tapes/f.avi." }),
        item("s", "stopped", { progress: progress(30), outputPath: "/o/s.mp4" }),
      ]),
    );
    const row = (id: string) => within(rows().find((r) => r.getAttribute("data-item-id") === id)!);
    expect(panel().getByTestId("queue-summary")).toHaveTextContent(/^1 of 4 done · 42% · ends about \d\d:\d\d \(1 not counted\)$/);
    // The unfinished items' lengths are asked of the probe for the end time, one at a time.
    expect(shell.callsOf("probe_video")).toEqual([{ path: "/tapes/w.avi" }]);
    expect(row("w").getByText("VHS & Home Video \u00b7 2\u00d7 \u00b7 Deinterlace \u00b7 Same folder")).toBeInTheDocument();
    expect(row("w").getByText("Waiting")).toBeInTheDocument();
    expect(row("r").queryByRole("button", { name: /Remove/ })).toBeNull();
    expect(row("f").getByText("The video is no longer at /tapes/f.avi.")).toBeInTheDocument();
    expect(row("s").getByText("Stopped \u00b7 30% done (30 of 100 frames)")).toBeInTheDocument();

    for (const cmd of ["queue_retry", "queue_remove", "queue_pause", "queue_resume", "queue_clear_finished", "queue_update"]) shell.answer(cmd, queue([item("w", "waiting")], true));
    fireEvent.click(row("d").getByRole("button", { name: "Show in Folder" }));
    fireEvent.click(row("f").getByRole("button", { name: "Retry" }));
    fireEvent.click(row("w").getByRole("button", { name: "Remove w.avi from the queue" }));
    fireEvent.click(panel().getByRole("button", { name: "Pause" }));
    fireEvent.click(panel().getByRole("button", { name: "Clear finished" }));
    await flush();
    expect(shell.callsOf("show_in_finder")).toEqual([{ path: "/o/d_kestrova_vhs_2x.mp4" }]);
    expect(shell.callsOf("queue_retry")).toEqual([{ id: "f" }]);
    expect(shell.callsOf("queue_remove")).toEqual([{ id: "w" }]);
    expect(shell.callsOf("queue_pause")).toEqual([{}]);
    expect(shell.callsOf("queue_clear_finished")).toEqual([{}]);
    // The last answer is the queue on show.
    expect(rows()).toHaveLength(1);
    expect(panel().getByRole("button", { name: "Resume" })).toBeInTheDocument();
  });

  it("offers Pause only while something is left to render", async () => {
    const shell = await withQueue(queue([item("d", "done", { outputPath: "/o/d.mp4" }), item("f", "failed", { error: "broken" })]));
    expect(panel().queryByRole("button", { name: "Pause" })).toBeNull();
    expect(panel().getByRole("button", { name: "Clear finished" })).toBeInTheDocument();
    await emit(shell, "queue-changed", queue([item("d", "done", { outputPath: "/o/d.mp4" }), item("w", "waiting")]));
    expect(panel().getByRole("button", { name: "Pause" })).toBeInTheDocument();
  });

  it("probes the waiting items one after another, and counts their frames in the end time", async () => {
    const shell = new FakeShell("linux");
    shell.hold("probe_video");
    await withQueue(queue([item("r", "rendering", { progress: progress(50) }), item("b", "waiting"), item("c", "waiting")]), shell);
    expect(shell.callsOf("probe_video")).toEqual([{ path: "/tapes/b.avi" }]);
    expect(screen.getByTestId("queue-summary")).toHaveTextContent("(2 not counted)");
    // b: 10 s at 25 fps, 250 frames at the rendering item's 2 fps: 125 s; c cannot be read.
    await act(async () => shell.resolve("probe_video", { ...sdVideo("/tapes/b.avi"), duration: 10, fps: 25 }));
    await flush();
    expect(shell.callsOf("probe_video")).toEqual([{ path: "/tapes/b.avi" }, { path: "/tapes/c.avi" }]);
    await act(async () => shell.reject("probe_video", "ffprobe failed to analyze video"));
    await flush();
    expect(shell.callsOf("probe_video")).toHaveLength(2);
    expect(screen.getByTestId("queue-summary")).toHaveTextContent(/^0 of 3 done · 16% · ends about \d\d:\d\d \(1 not counted\)$/);
  });

  it("Resume on a stopped item makes it wait again and resumes a paused queue", async () => {
    const shell = await withQueue(queue([item("s", "stopped", { progress: progress(30) })], true));
    shell.answer("queue_retry", queue([item("s", "waiting", { progress: progress(30) })], true)).answer("queue_resume", queue([item("s", "rendering", { progress: progress(30) })]));
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Resume" }));
    await flush();
    expect(shell.calls.filter((call) => call.cmd.startsWith("queue_")).map((call) => call.cmd)).toEqual(["queue_list", "queue_retry", "queue_resume"]);
    expect(within(rows()[0]).getByText(/^30% /)).toBeInTheDocument();
  });

  it("a waiting item's settings change in place", async () => {
    const shell = await withQueue(queue([item("w", "waiting")], true));
    shell.answer("queue_update", queue([item("w", "waiting", { settings: { ...settings, scale: 4 } })], true));
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Edit" }));
    fireEvent.click(within(screen.getByTestId("queue-editor")).getByRole("button", { name: "4\u00d7" }));
    await flush();
    expect(shell.callsOf("queue_update")).toEqual([{ id: "w", settings: { ...settings, scale: 4 } }]);
    expect(within(rows()[0]).getByText(/VHS & Home Video · 4×/)).toBeInTheDocument();
    fireEvent.change(within(screen.getByTestId("queue-editor")).getByRole("combobox"), { target: { value: "fps60" } });
    await flush();
    expect(shell.callsOf("queue_update")[1]).toEqual({ id: "w", settings: { ...settings, scale: 4, preset: "fps60", targetFps: 60, deinterlace: false } });
  });

  it("Alt+Down moves the focused item, keeps its focus and says where it went", async () => {
    const shell = await withQueue(queue([item("a", "waiting"), item("b", "waiting"), item("c", "waiting")], true));
    shell.answer("queue_move", queue([item("b", "waiting"), item("a", "waiting"), item("c", "waiting")], true));
    rows()[0].focus();
    fireEvent.keyDown(rows()[0], { key: "ArrowDown", altKey: true });
    await flush();
    expect(shell.callsOf("queue_move")).toEqual([{ id: "a", index: 1 }]);
    expect(rows().map((row) => row.getAttribute("data-item-id"))).toEqual(["b", "a", "c"]);
    expect(document.activeElement).toBe(rows()[1]);
    expect(screen.getByTestId("queue-announcement")).toHaveTextContent("a.avi moved to position 2 of 3.");
    fireEvent.keyDown(rows()[0], { key: "ArrowUp", altKey: true });
    await flush();
    expect(shell.callsOf("queue_move")).toHaveLength(1);
  });

  it("Compare Before & After loads the source and opens the full comparison with the item's output", async () => {
    const shell = await withQueue(queue([item("d", "done", { progress: progress(100), outputPath: "/o/d_kestrova_vhs_2x.mp4" })]));
    shell.answer("probe_video", sdVideo("/tapes/d.avi"));
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Compare Before & After" }));
    await flush();
    expect(screen.getByText("Full Video AI Restored")).toBeInTheDocument();
    expect(screen.getByTestId("enhanced-player")).toHaveAttribute("src", "asset://localhost/%2Fo%2Fd_kestrova_vhs_2x.mp4");
    expect(screen.getByTestId("original-player")).toHaveAttribute("src", "asset://localhost/%2Ftapes%2Fd.avi");
    expect(screen.getByText("640×480 \u2794 1280×960")).toBeInTheDocument();
  });
});

describe("at start", () => {
  const unfinished = queue([item("a", "done", { outputPath: "/o/a.mp4" }), item("b", "stopped", { progress: progress(30) }), item("c", "waiting")], true);

  it("asks by default: Continue Queue resumes it", async () => {
    const shell = new FakeShell("linux").answer("queue_resume", queue([]));
    await withQueue(unfinished, shell);
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("2 videos are still in the queue from last time.", { exact: false })).toBeInTheDocument();
    fireEvent.click(dialog.getByRole("button", { name: "Continue Queue" }));
    await flush();
    expect(shell.callsOf("queue_resume")).toEqual([{}]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Keep Paused (or Escape) leaves it paused", async () => {
    const shell = await withQueue(unfinished);
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.callsOf("queue_resume")).toEqual([]);
  });

  it.each([
    ["continue", [{}]],
    ["keep", []],
  ])("with the setting %s it does not ask", async (choice, resumes) => {
    window.localStorage.setItem(QUEUE_STARTUP_KEY, choice);
    const shell = new FakeShell("linux").answer("queue_resume", queue([]));
    await withQueue(unfinished, shell);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shell.callsOf("queue_resume")).toEqual(resumes);
  });

  it("the setting is changed in the panel and kept", async () => {
    await withQueue(queue([]));
    fireEvent.click(panel().getByRole("button", { name: "Queue settings" }));
    const group = panel().getByRole("group", { name: "When Kestrova starts with an unfinished queue" });
    fireEvent.click(within(group).getByRole("button", { name: "Continue" }));
    expect(window.localStorage.getItem(QUEUE_STARTUP_KEY)).toBe("continue");
    expect(within(group).getByRole("button", { name: "Continue" })).toHaveAttribute("aria-pressed", "true");
  });
});
