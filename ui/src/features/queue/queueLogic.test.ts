import { describe, expect, it } from "vitest";
import type { QueueItem, QueueRecord } from "../../bridge/queueRecords";
import type { RenderProgress } from "../../bridge/records";
import { dropTarget, keyboardMoveTarget, movedAnnouncement } from "./queueOrder";
import { loadStartupChoice, saveStartupChoice, startupAction, QUEUE_STARTUP_KEY } from "./queueStartup";
import { EMPTY_QUEUE, itemProgress, queueIsRendering, queueReducer, type QueueState } from "./queueState";
import { endTimeText, queueTotals } from "./queueTotals";
import { headerInWords, settingsInWords, stateInWords } from "./queueWords";

const settings = { preset: "vhs", scale: 2, targetFps: null, deinterlace: true, ivtc: true, reuseHeldPictures: true, exportDir: "" };
const progress = (percent: number, current: number, total: number, fps: number, eta: number): RenderProgress => ({
  stage: "Upscaling frames...",
  percent,
  current_frame: current,
  total_frames: total,
  fps,
  eta_seconds: eta,
  reused_frames: 0,
});
const item = (id: string, state: QueueItem["state"], extra: Partial<QueueItem> = {}): QueueItem => ({ id, inputPath: `/v/${id}.avi`, state, settings, progress: null, ...extra });
const record = (items: QueueItem[], paused = false): QueueRecord => ({ paused, items });
const withRecord = (r: QueueRecord, extra: Partial<QueueState> = {}): QueueState => ({ ...EMPTY_QUEUE, record: r, ...extra });

describe("the queue's state", () => {
  const rendering = record([item("a", "done", { outputPath: "/o/a.mp4" }), item("b", "rendering", { progress: progress(10, 10, 100, 2, 45) }), item("c", "waiting")]);

  it("takes each record whole, and keeps live progress only while its item renders", () => {
    let state = queueReducer(EMPTY_QUEUE, { type: "queueChanged", record: rendering });
    expect(state.record).toBe(rendering);
    state = queueReducer(state, { type: "queueProgressReceived", itemId: "b", progress: progress(40, 40, 100, 2, 30) });
    expect(itemProgress(state, state.record!.items[1])!.percent).toBe(40);
    state = queueReducer(state, { type: "queueNoticeReceived", itemId: "b", message: "Resuming from segment 2" });
    expect(state.notices).toEqual({ b: "Resuming from segment 2" });
    // A new order keeps it; the item's end drops it, and its record's progress shows again.
    const moved = record([rendering.items[0], rendering.items[2], rendering.items[1]]);
    state = queueReducer(state, { type: "queueChanged", record: moved });
    expect(state.live.b.percent).toBe(40);
    const ended = record([rendering.items[0], item("b", "done", { outputPath: "/o/b.mp4", progress: progress(100, 100, 100, 2, 0) }), rendering.items[2]]);
    state = queueReducer(state, { type: "queueChanged", record: ended });
    expect(state.live).toEqual({});
    expect(state.notices).toEqual({});
    expect(itemProgress(state, state.record!.items[1])!.percent).toBe(100);
  });

  it.each([
    ["an item that waits", "c"],
    ["an item the page does not know", "zz"],
  ])("ignores progress of %s", (_label, id) => {
    const state = withRecord(rendering);
    expect(queueReducer(state, { type: "queueProgressReceived", itemId: id, progress: progress(5, 5, 100, 1, 1) })).toBe(state);
    expect(queueReducer(state, { type: "queueNoticeReceived", itemId: id, message: "x" })).toBe(state);
  });

  it("remembers lengths, messages and the start-up question", () => {
    let state = queueReducer(EMPTY_QUEUE, { type: "queueLengthKnown", path: "/v/c.avi", length: { frames: 250, fps: 25 } });
    state = queueReducer(state, { type: "queueLengthKnown", path: "/v/d.avi", length: null });
    expect(state.lengths).toEqual({ "/v/c.avi": { frames: 250, fps: 25 }, "/v/d.avi": null });
    state = queueReducer(state, { type: "queueMessageShown", message: "Added 3 videos to the queue." });
    expect(state.message).toBe("Added 3 videos to the queue.");
    expect(queueReducer(state, { type: "queueStartupPromptShown", shown: true }).startupPrompt).toBe(true);
  });

  it("knows when the queue renders", () => {
    expect(queueIsRendering(null)).toBe(false);
    expect(queueIsRendering(rendering)).toBe(true);
    expect(queueIsRendering(record([item("a", "stopped")], true))).toBe(false);
  });
});

describe("total progress and the end time", () => {
  it.each([
    ["nothing queued", record([]), {}, { counted: 0, done: 0, percent: 0, remainingSeconds: null, unestimated: 0 }],
    // 1 done + 0.5 rendering + 0 waiting of 3: 50%; 60 s left for b, c's 300 frames at 5 fps: 60 s.
    [
      "done, rendering at 5 fps, waiting with a probed length",
      record([item("a", "done", { outputPath: "/o" }), item("b", "rendering", { progress: progress(50, 150, 300, 5, 60) }), item("c", "waiting")]),
      { "/v/c.avi": { frames: 300, fps: 25 } },
      { counted: 3, done: 1, percent: 50, remainingSeconds: 120, unestimated: 0 },
    ],
    // A stopped item counts its remaining frames (100) at the rendering item's speed; a failed one counts not at all.
    [
      "stopped and failed items",
      record([item("a", "failed", { error: "x" }), item("b", "rendering", { progress: progress(25, 25, 100, 4, 20) }), item("c", "stopped", { progress: progress(50, 100, 200, 1, 99) })]),
      {},
      { counted: 2, done: 0, percent: 37.5, remainingSeconds: 45, unestimated: 0 },
    ],
    // A waiting item of unknown length is left out and counted as such.
    [
      "a waiting item of unknown length",
      record([item("b", "rendering", { progress: progress(0, 0, 100, 2, 50) }), item("c", "waiting"), item("d", "waiting")]),
      { "/v/c.avi": null, "/v/d.avi": { frames: 20, fps: 25 } },
      { counted: 3, done: 0, percent: 0, remainingSeconds: 60, unestimated: 1 },
    ],
    // Nothing renders: no speed to go by, so nothing is estimated.
    [
      "a paused queue",
      record([item("b", "stopped", { progress: progress(50, 50, 100, 2, 25) }), item("c", "waiting")], true),
      { "/v/c.avi": { frames: 100, fps: 25 } },
      { counted: 2, done: 0, percent: 25, remainingSeconds: null, unestimated: 2 },
    ],
    // The back end's estimate is 0 in the last second: the remaining frames at the speed stand in.
    [
      "a rendering item without an estimate",
      record([item("b", "rendering", { progress: progress(99, 99, 100, 0.5, 0) })]),
      {},
      { counted: 1, done: 0, percent: 99, remainingSeconds: 2, unestimated: 0 },
    ],
  ] as const)("%s", (_label, r, lengths, expected) => {
    expect(queueTotals(withRecord(r, { lengths }))).toEqual(expected);
  });

  it("uses the rendering item's live progress", () => {
    const r = record([item("b", "rendering", { progress: progress(0, 0, 100, 0, 0) }), item("c", "waiting")]);
    const state = withRecord(r, { live: { b: progress(50, 50, 100, 10, 5) }, lengths: { "/v/c.avi": { frames: 100, fps: 25 } } });
    expect(queueTotals(state)).toMatchObject({ percent: 25, remainingSeconds: 15 });
  });

  it.each([
    [new Date(2026, 11, 14, 22, 40, 0), 3600 + 60, "23:41"],
    [new Date(2026, 11, 14, 22, 40, 0), 59.2, "22:41"],
    [new Date(2026, 11, 14, 23, 50, 0), 3 * 3600, "Tue 02:50"],
  ])("from %s, %s seconds end at %s", (now, seconds, text) => {
    expect(endTimeText(now, seconds)).toBe(text);
  });

  it.each([
    [{ done: 0, counted: 0, percent: 0, paused: false, endText: null, unestimated: 0 }, "Nothing queued"],
    [{ done: 1, counted: 3, percent: 50.7, paused: false, endText: "23:41", unestimated: 0 }, "1 of 3 done \u00b7 50% \u00b7 ends about 23:41"],
    [{ done: 1, counted: 3, percent: 50, paused: false, endText: "23:41", unestimated: 1 }, "1 of 3 done \u00b7 50% \u00b7 ends about 23:41 (1 not counted)"],
    [{ done: 1, counted: 3, percent: 50, paused: true, endText: null, unestimated: 2 }, "1 of 3 done \u00b7 50% \u00b7 paused"],
    [{ done: 0, counted: 2, percent: 0, paused: false, endText: null, unestimated: 2 }, "0 of 2 done \u00b7 0% \u00b7 end time once one renders"],
    [{ done: 3, counted: 3, percent: 100, paused: false, endText: null, unestimated: 0 }, "3 of 3 done"],
  ])("the header says %o as %s", (parts, text) => {
    expect(headerInWords(parts)).toBe(text);
  });
});

describe("an item in words", () => {
  it.each([
    [settings, ["VHS & Home Video", "2\u00d7", "Deinterlace", "Same folder"]],
    [{ ...settings, preset: "fps60", targetFps: 59.94, deinterlace: false, exportDir: "/home/ana/Restored/" }, ["Smooth 60 FPS", "60 FPS", "No deinterlace", "To Restored"]],
    [{ ...settings, preset: "future", scale: 4 }, ["future", "4\u00d7", "Deinterlace", "Same folder"]],
  ])("%o", (s, words) => {
    expect(settingsInWords(s)).toEqual(words);
  });

  it.each([
    [item("a", "waiting"), null, "Waiting"],
    [item("a", "rendering"), progress(42.6, 40, 90, 1.25, 61), "42% \u00b7 1.3 FPS \u00b7 01:01 left"],
    [item("a", "stopped"), progress(30, 27, 90, 0, 0), "Stopped \u00b7 30% done (27 of 90 frames)"],
    [item("a", "done", { outputPath: "/o" }), null, "Done"],
    [item("a", "failed", { error: "gone" }), null, "Failed"],
  ])("%o with %o reads %s", (it_, p, text) => {
    expect(stateInWords(it_, p)).toBe(text);
  });
});

describe("the start-up decision", () => {
  const unfinished = (state: QueueItem["state"], paused: boolean) => record([item("a", "done", { outputPath: "/o" }), item("b", state)], paused);
  it.each([
    [unfinished("waiting", true), "ask", "ask"],
    [unfinished("stopped", true), "continue", "resume"],
    [unfinished("stopped", true), "keep", "nothing"],
    [unfinished("waiting", false), "ask", "nothing"],
    [unfinished("failed", true), "ask", "nothing"],
    [record([], true), "continue", "nothing"],
  ] as const)("%o with the setting %s: %s", (r, choice, action) => {
    expect(startupAction(r, choice)).toBe(action);
  });

  it("keeps the setting in local storage, Ask when none or another value is kept", () => {
    expect(loadStartupChoice()).toBe("ask");
    saveStartupChoice("keep");
    expect(window.localStorage.getItem(QUEUE_STARTUP_KEY)).toBe("keep");
    expect(loadStartupChoice()).toBe("keep");
    window.localStorage.setItem(QUEUE_STARTUP_KEY, "sometimes");
    expect(loadStartupChoice()).toBe("ask");
    saveStartupChoice("ask");
    expect(window.localStorage.getItem(QUEUE_STARTUP_KEY)).toBeNull();
  });
});

describe("moving items", () => {
  const alt = (key: string, more: object = {}) => ({ key, altKey: true, ctrlKey: false, metaKey: false, shiftKey: false, ...more });
  it.each([
    [alt("ArrowUp"), 2, 4, 1],
    [alt("ArrowDown"), 2, 4, 3],
    [alt("ArrowUp"), 0, 4, null],
    [alt("ArrowDown"), 3, 4, null],
    [alt("Home"), 2, 4, 0],
    [alt("End"), 1, 4, 3],
    [alt("ArrowUp", { altKey: false }), 2, 4, null],
    [alt("ArrowUp", { shiftKey: true }), 2, 4, null],
    [alt("ArrowUp", { ctrlKey: true }), 2, 4, null],
    [alt("x"), 2, 4, null],
  ])("%o on item %s of %s goes to %s", (key, index, count, target) => {
    expect(keyboardMoveTarget(key, index, count)).toBe(target);
  });

  // Items' middles at 10, 30, 50, 70.
  it.each([
    [0, 5, 0],
    [0, 35, 1],
    [0, 55, 2],
    [0, 90, 3],
    [3, 5, 0],
    [3, 45, 2],
    [3, 65, 3],
    [1, 25, 1],
    [1, 35, 1],
    [1, 45, 1],
    [1, 55, 2],
  ])("item %s dropped at %s lands at %s", (from, y, target) => {
    expect(dropTarget(y, [10, 30, 50, 70], from)).toBe(target);
  });

  it("says where the item went", () => {
    expect(movedAnnouncement("tape 3.avi", 0, 5)).toBe("tape 3.avi moved to position 1 of 5.");
  });
});
