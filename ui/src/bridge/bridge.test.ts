import { describe, expect, it } from "vitest";
import { FakeShell } from "../../test/fakeShell";
import * as commands from "./commands";
import { decodeRenderProgress, decodeVideoMetadata } from "./records";
import { rejectionText } from "./errors";
import { MISSING_SHELL_TEXT } from "./ipc";
import { droppedPaths, subscribeNativeDrop } from "./webview";

describe("without the native side (a plain browser)", () => {
  it("rejects invocations with a clear text and keeps paths unchanged", async () => {
    await expect(commands.probeVideo("/a.mp4")).rejects.toBe(MISSING_SHELL_TEXT);
    expect(commands.playableUrl("/a b.mp4")).toBe("/a b.mp4");
    const unlisten = await commands.listenRenderProgress(() => {});
    expect(() => unlisten()).not.toThrow();
  });
});

describe("commands", () => {
  it("sends the argument objects the back end expects", async () => {
    const shell = new FakeShell().install().answer("shell.open_dialog", "/m/a.mkv").answer("render_preview", { original_path: "/t/o.mp4", enhanced_path: "/t/e.mp4", duration: 3, output_width: 96, output_height: 64 }).answer("upscale_video", "/o.mp4");
    await commands.openVideoDialog();
    await commands.openExportFolderDialog();
    await commands.renderPreview({ inputPath: "/a", startSec: 1.5, scale: 2, deinterlace: true, preset: "vhs", targetFps: null });
    await commands.upscaleVideo({ inputPath: "/a", outputPath: "", scale: 4, deinterlace: false, preset: "fps60", targetFps: 120 });
    expect(shell.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["shell.open_dialog", { directory: false, multiple: true, filters: [{ name: "Video", extensions: ["mp4", "mov", "mkv", "avi", "webm", "m4v"] }] }],
      ["shell.open_dialog", { directory: true, multiple: false, title: "Select Export Folder" }],
      ["render_preview", { inputPath: "/a", startSec: 1.5, scale: 2, deinterlace: true, preset: "vhs", targetFps: null }],
      ["upscale_video", { inputPath: "/a", outputPath: "", scale: 4, deinterlace: false, preset: "fps60", targetFps: 120 }],
    ]);
  });

  it.each([
    ["/m/a.mp4", ["/m/a.mp4"]],
    [null, []],
    ["", []],
    [["/m/a.mp4", "/m/b.mp4"], ["/m/a.mp4", "/m/b.mp4"]],
    [["/m/a.mp4", 7, "", null], ["/m/a.mp4"]],
    [{ path: "/m/a.mp4" }, []],
  ])("a dialog result %o gives %o", async (result, paths) => {
    new FakeShell().install().answer("shell.open_dialog", result);
    expect(await commands.openVideoDialog()).toEqual(paths);
  });
});

describe("rejection text", () => {
  it.each([
    ["Input file does not exist: /a.mp4", "Input file does not exist: /a.mp4"],
    [new Error("socket closed"), "socket closed"],
    [{ message: "from object" }, "from object"],
    [{ code: 3 }, "Preview failed"],
    [null, "Preview failed"],
    ["", "Preview failed"],
    [42, "Preview failed"],
  ])("%o shows %s", (error, text) => {
    expect(rejectionText(error, "Preview failed")).toBe(text);
  });
});

describe("native file drops", () => {
  const at = { x: 1, y: 2 };
  it.each([
    [{ type: "drop", paths: ["/a.mp4", "/b.mp4", "/c.mp4"], position: at }, ["/a.mp4", "/b.mp4", "/c.mp4"]],
    [{ type: "drop", paths: ["/a.mp4", "", 3], position: at }, ["/a.mp4"]],
    [{ type: "drop", paths: [], position: at }, []],
    [{ type: "over", paths: ["/a.mp4"], position: at }, []],
    [{ type: "enter", paths: ["/a.mp4"], position: at }, []],
    [{ type: "leave", paths: [], position: at }, []],
    [null, []],
  ] as const)("%o gives %o", (payload, paths) => {
    expect(droppedPaths(payload as never)).toEqual(paths);
  });

  it("passes only dropped paths to the handler", async () => {
    const shell = new FakeShell().install();
    const seen: string[][] = [];
    const unlisten = await subscribeNativeDrop((paths) => seen.push(paths));
    shell.emit("shell.drag-drop", { type: "over", paths: ["/x.mp4"], position: at });
    shell.emit("shell.drag-drop", { type: "drop", paths: ["/y.mp4", "/z.mp4"], position: at });
    unlisten();
    shell.emit("shell.drag-drop", { type: "drop", paths: ["/late.mp4"], position: at });
    expect(seen).toEqual([["/y.mp4", "/z.mp4"]]);
  });
});

describe("records", () => {
  const metadata = { name: "a.mp4", path: "/a.mp4", size: 10, duration: 2.5, fps: 25, width: 64, height: 48, codec: "h264" };

  it("reads a record of the back end's shape, a real written as null included", () => {
    expect(decodeVideoMetadata(metadata)).toEqual(metadata);
    const progress = decodeRenderProgress({ stage: "Encoding video...", percent: 94, current_frame: 5, total_frames: 5, fps: null, eta_seconds: 2, reused_frames: 0 });
    expect(progress.fps).toBeNaN();
  });

  it.each([
    ["not an object", "text", "VideoMetadata is not an object"],
    ["a key missing", { ...metadata, codec: undefined }, "VideoMetadata has the keys name, path, size, duration, fps, width, height instead of"],
    ["a key too many", { ...metadata, rotation: 90 }, "has the keys name, path, size, duration, fps, width, height, codec, rotation instead of"],
    ["keys in another order", Object.fromEntries(Object.entries(metadata).reverse()), "VideoMetadata has the keys codec, height,"],
    ["a count that is not whole", { ...metadata, width: 64.5 }, "VideoMetadata.width is not a count"],
    ["a text that is a number", { ...metadata, codec: 264 }, "VideoMetadata.codec is not a text"],
  ])("rejects %s with a text", (_label, value, text) => {
    const clean = JSON.parse(JSON.stringify(value));
    expect(() => decodeVideoMetadata(clean)).toThrow();
    try {
      decodeVideoMetadata(clean);
    } catch (problem) {
      expect(typeof problem).toBe("string");
      expect(problem as string).toContain(text);
    }
  });

  it("a probe answered with another shape rejects like a failed command", async () => {
    new FakeShell().install().answer("probe_video", { ...metadata, extra: 1 });
    await expect(commands.probeVideo("/a.mp4")).rejects.toMatch(/^Unexpected answer from the back end: VideoMetadata/);
  });
});
