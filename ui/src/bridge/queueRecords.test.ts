import { describe, expect, it } from "vitest";
import { FakeShell } from "../../test/fakeShell";
import * as commands from "./commands";
import { decodeNoticeEvent, decodeProgressEvent, decodeQueueRecord } from "./queueRecords";

const progress = { stage: "Upscaling frames...", percent: 47.25, current_frame: 40, total_frames: 90, fps: 1.5, eta_seconds: 33, reused_frames: 2 };
const settings = { preset: "vhs", scale: 2, targetFps: null, deinterlace: true, ivtc: true, reuseHeldPictures: true, exportDir: "" };
const item = (extra: object = {}) => ({ id: "q1", inputPath: "/v/a.avi", state: "waiting", settings, progress: null, ...extra });
const queue = (items: object[], paused = false) => ({ paused, items });

function problemOf(value: unknown, decode: (value: unknown) => unknown): string {
  try {
    decode(JSON.parse(JSON.stringify(value)));
  } catch (problem) {
    expect(typeof problem).toBe("string");
    return problem as string;
  }
  throw new Error("the record was accepted");
}

describe("the queue record", () => {
  it.each([
    ["an empty queue", queue([], true)],
    ["a waiting item", queue([item()])],
    ["a smoothing item into a folder", queue([item({ settings: { ...settings, preset: "fps60", targetFps: 59.94, exportDir: "/out" } })])],
    ["a rendering item with its progress and output", queue([item({ state: "rendering", progress, outputPath: "/v/a_kestrova_vhs_2x.mp4" })])],
    ["a done item", queue([item({ state: "done", progress: { ...progress, percent: 100 }, outputPath: "/v/a_kestrova_vhs_2x.mp4" })])],
    ["a failed item with its reason", queue([item({ state: "failed", error: "The video is no longer at /v/a.avi." })])],
    ["a stopped item", queue([item({ state: "stopped", progress, outputPath: "/v/a_k.mp4" }), item({ id: "q2" })], true)],
    ["keys in another order", { items: [{ progress: null, settings: { ...settings }, state: "waiting", inputPath: "/a", id: "q" }], paused: false }],
  ])("reads %s unchanged", (_label, record) => {
    const written = JSON.parse(JSON.stringify(record));
    expect(decodeQueueRecord(written)).toEqual(written);
  });

  it.each([
    ["not an object", [], "QueueRecord is not an object"],
    ["paused missing", { items: [] }, "QueueRecord has the keys items instead of paused, items"],
    ["paused not a flag", { paused: "no", items: [] }, "QueueRecord.paused is not a flag"],
    ["items not a list", { paused: true, items: {} }, "QueueRecord.items is not a list"],
    ["an unknown state", queue([item({ state: "queued" })]), 'QueueRecord.items[0].state is "queued"'],
    ["an item with a key too many", queue([item({ priority: 1 })]), "QueueRecord.items[0] has the keys id, inputPath, state, settings, progress, priority"],
    ["an item without progress", queue([{ id: "q1", inputPath: "/a", state: "waiting", settings }]), "QueueRecord.items[0] has the keys"],
    ["an empty id", queue([item({ id: "" })]), "QueueRecord.items[0].id is empty"],
    ["a number as the path", queue([item({ inputPath: 5 })]), "QueueRecord.items[0].inputPath is not a text"],
    ["settings with the render's own key names", queue([item({ settings: { ...settings, exportDir: undefined, outputPath: "" } })]), "QueueRecord.items[0].settings has the keys"],
    ["a scale of 0", queue([item({ settings: { ...settings, scale: 0 } })]), "settings.scale is not a positive number"],
    ["a smoothing target as a text", queue([item({ settings: { ...settings, targetFps: "2x" } })]), "settings.targetFps is not a positive number"],
    ["a flag as a number", queue([item({ settings: { ...settings, ivtc: 1 } })]), "settings.ivtc is not a flag"],
    ["progress of another shape", queue([item({ progress: { ...progress, extra: 1 } })]), "RenderProgress has the keys"],
    ["an error that is not a text", queue([item({ state: "failed", error: { text: "x" } })]), "items[0].error is not a text"],
    ["a done item without its output", queue([item({ state: "done" })]), "items[0] is done but has no outputPath"],
    ["two items with one id", queue([item(), item()]), "two items with one id"],
    ["two items rendering", queue([item({ state: "rendering" }), item({ id: "q2", state: "rendering" })]), "more than one item rendering"],
  ])("rejects %s", (_label, record, text) => {
    expect(problemOf(record, decodeQueueRecord)).toContain(text);
  });

  it("every queue command reads its answer strictly", async () => {
    new FakeShell().install().answer("queue_list", queue([item({ state: "sleeping" })]));
    await expect(commands.queueList()).rejects.toMatch(/^Unexpected answer from the back end: QueueRecord.items\[0\].state/);
  });

  it("sends the arguments the contract names", async () => {
    const shell = new FakeShell().install();
    for (const cmd of ["queue_add", "queue_list", "queue_update", "queue_move", "queue_remove", "queue_pause", "queue_resume", "queue_retry", "queue_clear_finished"]) {
      shell.answer(cmd, queue([]));
    }
    await commands.queueAdd({ inputPaths: ["/a.mp4", "/b.mp4"], exportDir: "/out", scale: 2, deinterlace: true, preset: "vhs", targetFps: null });
    await commands.queueList();
    await commands.queueUpdate("q1", settings);
    await commands.queueMove("q1", 2);
    await commands.queueRemove("q1");
    await commands.queuePause();
    await commands.queueResume();
    await commands.queueRetry("q1");
    await commands.queueClearFinished();
    expect(shell.calls.map((call) => [call.cmd, call.args])).toEqual([
      ["queue_add", { inputPaths: ["/a.mp4", "/b.mp4"], exportDir: "/out", scale: 2, deinterlace: true, preset: "vhs", targetFps: null }],
      ["queue_list", {}],
      ["queue_update", { id: "q1", settings }],
      ["queue_move", { id: "q1", index: 2 }],
      ["queue_remove", { id: "q1" }],
      ["queue_pause", {}],
      ["queue_resume", {}],
      ["queue_retry", { id: "q1" }],
      ["queue_clear_finished", {}],
    ]);
  });
});

describe("render events with an item id", () => {
  it.each([
    ["a single render's progress", progress, { progress, itemId: null }],
    ["a queue item's progress", { ...progress, itemId: "q7" }, { progress, itemId: "q7" }],
    ["the item id first", { itemId: "q7", ...progress }, { progress, itemId: "q7" }],
  ])("reads %s", (_label, payload, expected) => {
    expect(decodeProgressEvent(payload)).toEqual(expected);
  });

  it.each([
    ["an empty item id", { ...progress, itemId: "" }, "RenderProgress.itemId is empty"],
    ["a numeric item id", { ...progress, itemId: 7 }, "RenderProgress.itemId is not a text"],
    ["another key besides", { ...progress, itemId: "q", item: "q" }, "RenderProgress has the keys"],
  ])("rejects progress with %s", (_label, payload, text) => {
    expect(problemOf(payload, decodeProgressEvent)).toContain(text);
  });

  it.each([
    [{ message: "Film detected" }, { message: "Film detected", itemId: null }],
    [{ message: "Resuming from segment 3", itemId: "q2" }, { message: "Resuming from segment 3", itemId: "q2" }],
  ])("reads the notice %o", (payload, expected) => {
    expect(decodeNoticeEvent(payload)).toEqual(expected);
  });

  it.each([
    [{ message: "" }, "RenderNotice.message is empty"],
    [{ text: "x" }, "RenderNotice has the keys text"],
    [{ message: "x", itemId: null }, "RenderNotice.itemId is not a text"],
  ])("rejects the notice %o", (payload, text) => {
    expect(problemOf(payload, decodeNoticeEvent)).toContain(text);
  });

  it("a malformed queue-changed payload is ignored, a good one arrives decoded", async () => {
    const shell = new FakeShell().install();
    const seen: unknown[] = [];
    await commands.listenQueueChanged((record) => seen.push(record));
    shell.emit("queue-changed", { paused: true });
    shell.emit("queue-changed", queue([item()]));
    expect(seen).toEqual([queue([item()])]);
  });
});
