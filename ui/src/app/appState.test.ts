import { describe, expect, it } from "vitest";
import { appReducer, initialAppState, type AppAction, type AppState } from "./appState";
import { isCurrentRun, runningKind, type RenderStatus } from "./renderStatus";
import { unknownFactsVideo } from "./records";
import { previewSeed, upscaleSeed } from "./progressSeeds";

const video = (width = 640, height = 480, fps = 29.97, duration = 12) => ({ ...unknownFactsVideo("a.mp4", "/v/a.mp4", "asset://a"), width, height, fps, duration, factsKnown: true });
const run = (state: AppState, ...actions: AppAction[]) => actions.reduce(appReducer, state);
const fresh = () => initialAppState(null, "Apple Silicon");
const load = (loadId: number, v = video()): AppAction[] => [
  { type: "loadStarted", loadId },
  { type: "videoLoaded", loadId, video: v, checkAdvisory: true },
];
const withVideo = (v = video()) => run(fresh(), ...load(100, v));
const seed = previewSeed(video());
const startFull = (runId: number): AppAction => ({ type: "renderStarted", kind: "full", runId, progress: seed });
const startPreview = (runId: number): AppAction => ({ type: "renderStarted", kind: "preview", runId, progress: seed });

describe("run numbers", () => {
  it.each([
    [{ phase: "running", kind: "full", runId: 3 }, 3, true],
    [{ phase: "running", kind: "preview", runId: 4 }, 3, false],
    [{ phase: "idle" }, 3, false],
    [{ phase: "done" }, 3, false],
    [{ phase: "failed", error: "x" }, 3, false],
  ] as const)("status %o takes the outcome of run %s: %s", (status, outcome, applies) => {
    expect(isCurrentRun(status as RenderStatus, outcome)).toBe(applies);
  });

  it("ignores a cancelled render that settles after a new start", () => {
    const state = run(withVideo(), startFull(1), { type: "renderCancelled" }, startPreview(2), { type: "renderFailed", runId: 1, error: "Render cancelled by user" });
    expect(state.render).toEqual({ phase: "running", kind: "preview", runId: 2 });
  });

  it.each<[string, AppAction]>([
    ["rejection", { type: "renderFailed", runId: 1, error: "Render cancelled by user" }],
    ["success of a full render", { type: "upscaleSucceeded", runId: 1, outputPath: "/late.mp4" }],
  ])("a cancelled run's late %s changes nothing", (_, outcome) => {
    const cancelled = run(withVideo(), startFull(1), { type: "renderCancelled" });
    expect(cancelled.render).toEqual({ phase: "idle" });
    expect(appReducer(cancelled, outcome)).toBe(cancelled);
  });

  it("a cancelled preview that succeeds late opens no comparison", () => {
    const media = { originalUrl: "o", enhancedUrl: "e", outputWidth: 1, outputHeight: 1, duration: 3, sourceFps: 25, isFullVideo: false };
    const state = run(withVideo(), startPreview(1), { type: "renderCancelled" }, { type: "previewSucceeded", runId: 1, media });
    expect(state.previewMedia).toBeNull();
    expect(state.render.phase).toBe("idle");
  });

  it("ignores a stale success as well", () => {
    const state = run(withVideo(), startFull(1), { type: "renderCancelled" }, startFull(2), { type: "upscaleSucceeded", runId: 1, outputPath: "/old.mp4" });
    expect(state.completedPath).toBeNull();
    expect(runningKind(state.render)).toBe("full");
  });
});

describe("loads", () => {
  it("only the latest load becomes the source, whatever order the probes answer in", () => {
    const a = { ...video(), name: "a.mp4" };
    const b = { ...video(), name: "b.mp4" };
    const state = run(
      fresh(),
      { type: "loadStarted", loadId: 1 },
      { type: "loadStarted", loadId: 2 },
      { type: "videoLoaded", loadId: 2, video: b, checkAdvisory: true },
      { type: "videoLoaded", loadId: 1, video: a, checkAdvisory: true },
    );
    expect(state.video).toBe(b);
  });

  it("a probe that answers after Remove brings nothing back", () => {
    const state = run(withVideo(), { type: "loadStarted", loadId: 7 }, { type: "videoRemoved" }, { type: "videoLoaded", loadId: 7, video: video(), checkAdvisory: true });
    expect(state.video).toBeNull();
    expect(state.isPlaying).toBe(false);
  });
});

describe("workflow transitions", () => {
  it("a start resets the outcome of the previous run and reseeds progress", () => {
    const before = run(withVideo(), startFull(1), { type: "upscaleSucceeded", runId: 1, outputPath: "/o.mp4" });
    const next = upscaleSeed(video());
    const state = appReducer(before, { type: "renderStarted", kind: "full", runId: 2, progress: next });
    expect(state).toMatchObject({ completedPath: null, progress: next, render: { phase: "running", kind: "full", runId: 2 } });
  });

  it("closing after a failure clears the outcome; closing after success compares", () => {
    const failed = run(withVideo(), startPreview(1), { type: "renderFailed", runId: 1, error: "boom" });
    expect(failed.render).toEqual({ phase: "failed", kind: "preview", error: "boom" });
    expect(appReducer(failed, { type: "dialogClosed", enhancedUrl: null })).toMatchObject({ render: { phase: "idle" }, completedPath: null, previewMedia: null });

    const done = run(withVideo(), startFull(1), { type: "upscaleSucceeded", runId: 1, outputPath: "/o.mp4" }, { type: "dialogClosed", enhancedUrl: "asset://o" });
    expect(done.render).toEqual({ phase: "idle" });
    expect(done.completedPath).toBe("/o.mp4");
    expect(done.previewMedia).toEqual({ originalUrl: "asset://a", enhancedUrl: "asset://o", outputWidth: 1280, outputHeight: 960, duration: 12, sourceFps: 29.97, isFullVideo: true });
    expect(done.isPlaying).toBe(true);
  });

  it("loading a video keeps the last outcome and leaves any comparison", () => {
    const state = run(
      withVideo(),
      startFull(1),
      { type: "upscaleSucceeded", runId: 1, outputPath: "/o.mp4" },
      { type: "finishedRenderCompared", enhancedUrl: "asset://o" },
      { type: "currentTimeSet", seconds: 4 },
      ...load(2, video(320, 240)),
    );
    expect(state).toMatchObject({ completedPath: "/o.mp4", previewMedia: null, currentTime: 0, isPlaying: true });
  });

  it("the probe's advisory reads the preset selected when the probe finishes", () => {
    const state = run(fresh(), { type: "loadStarted", loadId: 1 }, { type: "presetSelected", id: "lowres" }, { type: "videoLoaded", loadId: 1, video: video(1920, 1080), checkAdvisory: true });
    expect(state.advisory).toEqual({ isOpen: true, type: "hd_video_on_lowres" });
    const fallback = run(fresh(), { type: "presetSelected", id: "lowres" }, { type: "loadStarted", loadId: 1 }, { type: "videoLoaded", loadId: 1, video: video(1920, 1080), checkAdvisory: false });
    expect(fallback.advisory.isOpen).toBe(false);
  });
});

describe("presets, settings and advisories", () => {
  it.each([
    ["vhs", true],
    ["lowres", false],
    ["fps60", false],
    ["anime", false],
  ] as const)("selecting %s sets deinterlace %s", (id, deinterlace) => {
    const state = run(fresh(), { type: "presetSelected", id: "anime" }, { type: "presetSelected", id });
    expect(state.settings.deinterlace).toBe(deinterlace);
    expect(state.activePresetId).toBe(id);
  });

  it("holds back 4× under low-res until the advisory is answered", () => {
    const asked = run(withVideo(), { type: "presetSelected", id: "lowres" }, { type: "settingsChanged", change: { scaleFactor: 4 } });
    expect(asked.settings.scaleFactor).toBe(2);
    expect(asked.advisory).toEqual({ isOpen: true, type: "lowres_4x_warning" });
    expect(appReducer(asked, { type: "advisoryDismissed" }).settings.scaleFactor).toBe(4);
    expect(appReducer(asked, { type: "advisoryConfirmed" }).settings.scaleFactor).toBe(2);
    expect(appReducer(asked, { type: "advisoryConfirmed" }).advisory).toEqual({ isOpen: false, type: null });
  });

  it("answers the HD advisory", () => {
    const asked = run(withVideo(video(1920, 1080)), { type: "presetSelected", id: "lowres" });
    expect(asked.advisory.type).toBe("hd_video_on_lowres");
    expect(appReducer(asked, { type: "advisoryConfirmed" })).toMatchObject({ activePresetId: "vhs", settings: { deinterlace: true } });
    expect(appReducer(asked, { type: "advisoryDismissed" })).toMatchObject({ activePresetId: "lowres", settings: { deinterlace: false } });
  });

  it("keeps the scale factor while smoothing", () => {
    const state = run(withVideo(), { type: "settingsChanged", change: { scaleFactor: 4 } }, { type: "presetSelected", id: "fps60" }, { type: "settingsChanged", change: { fpsTarget: "2x" } });
    expect(state.settings).toEqual({ scaleFactor: 4, fpsTarget: "2x", deinterlace: false });
  });
});

describe("progress seeds", () => {
  it.each([
    [29.97, 12, 90, 360],
    [0, 0, 90, 300],
    [23.98, 7.55, 72, 181],
  ])("fps %s, %s s: preview %s frames, full %s frames", (fps, duration, previewFrames, fullFrames) => {
    const v = video(640, 480, fps, duration);
    expect(previewSeed(v)).toEqual({ stage: "Extracting 3s frames with deinterlacer...", percent: 5, current_frame: 0, total_frames: previewFrames, fps: 0, eta_seconds: 10, reused_frames: 0 });
    expect(upscaleSeed(v)).toEqual({ stage: "Initializing AI pipeline...", percent: 2, current_frame: 0, total_frames: fullFrames, fps: 0, eta_seconds: 30, reused_frames: 0 });
  });
});

describe("render notices", () => {
  const film = "Film detected: restoring 23.976 frames instead of 29.97";
  const notice = (message: string): AppAction => ({ type: "renderNoticeReceived", message });

  it("keeps each text once, in order, while a render runs", () => {
    const state = run(withVideo(), startFull(1), notice(film), notice("Resuming from segment 3"), notice(film));
    expect(state.renderNotices).toEqual([film, "Resuming from segment 3"]);
  });

  it("ignores texts with no render running, and a new render starts with none", () => {
    expect(run(withVideo(), notice(film)).renderNotices).toEqual([]);
    const state = run(withVideo(), startFull(1), notice(film), { type: "renderCancelled" }, startPreview(2));
    expect(state.renderNotices).toEqual([]);
  });
});
