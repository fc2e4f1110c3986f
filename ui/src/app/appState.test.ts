import { describe, expect, it } from "vitest";
import { appReducer, initialAppState, type AppAction, type AppState } from "./appState";
import { isCurrentRun } from "./runCounter";
import { fallbackVideo } from "./records";
import { previewSeed, upscaleSeed } from "./progressSeeds";

const video = (width = 640, height = 480, fps = 29.97, duration = 12) => ({ ...fallbackVideo("a.mp4", "/v/a.mp4", "asset://a"), width, height, fps, duration });
const run = (state: AppState, ...actions: AppAction[]) => actions.reduce(appReducer, state);
const withVideo = (v = video()) => run(initialAppState(null), { type: "videoLoaded", video: v, checkAdvisory: true });
const seed = previewSeed(video());

describe("run counter", () => {
  it.each([
    [3, 3, true],
    [4, 3, false],
    [1, 2, false],
  ])("latest run %s, outcome of run %s applies: %s", (latest, outcome, applies) => {
    expect(isCurrentRun(latest, outcome)).toBe(applies);
  });

  it("ignores a cancelled render that settles after a new start", () => {
    const state = run(
      withVideo(),
      { type: "upscaleStarted", runId: 1, progress: seed },
      { type: "renderCancelled" },
      { type: "previewStarted", runId: 2, progress: seed },
      { type: "renderFailed", runId: 1, error: "Render cancelled by user" },
    );
    expect(state.error).toBeNull();
    expect(state.isProcessingPreview).toBe(true);
    expect(state.isProgressOpen).toBe(true);
    expect(state.isFullUpscale).toBe(false);
  });

  it("lets a cancelled render's late rejection land in error with the dialog closed", () => {
    const state = run(withVideo(), { type: "upscaleStarted", runId: 1, progress: seed }, { type: "renderCancelled" }, { type: "renderFailed", runId: 1, error: "Render cancelled by user" });
    expect(state.error).toBe("Render cancelled by user");
    expect(state.isProgressOpen).toBe(false);
    expect(state.isUpscaling).toBe(false);
  });

  it("ignores a stale success as well", () => {
    const state = run(withVideo(), { type: "upscaleStarted", runId: 1, progress: seed }, { type: "renderCancelled" }, { type: "upscaleStarted", runId: 2, progress: seed }, { type: "upscaleSucceeded", runId: 1, outputPath: "/old.mp4" });
    expect(state.completedPath).toBeNull();
    expect(state.isUpscaling).toBe(true);
  });
});

describe("workflow transitions", () => {
  it("a start resets the outcome of the previous run and reseeds progress", () => {
    const before = run(withVideo(), { type: "upscaleStarted", runId: 1, progress: seed }, { type: "renderFailed", runId: 1, error: "boom" });
    const next = upscaleSeed(video());
    const state = appReducer(before, { type: "upscaleStarted", runId: 2, progress: next });
    expect(state).toMatchObject({ error: null, completedPath: null, progress: next, isProgressOpen: true, isUpscaling: true, isFullUpscale: true });
  });

  it("closing after a failure clears the outcome; closing after success compares", () => {
    const failed = run(withVideo(), { type: "previewStarted", runId: 1, progress: seed }, { type: "renderFailed", runId: 1, error: "boom" }, { type: "dialogClosed", enhancedUrl: null });
    expect(failed).toMatchObject({ isProgressOpen: false, error: null, completedPath: null, previewMedia: null });

    const done = run(withVideo(), { type: "upscaleStarted", runId: 1, progress: seed }, { type: "upscaleSucceeded", runId: 1, outputPath: "/o.mp4" }, { type: "dialogClosed", enhancedUrl: "asset://o" });
    expect(done.isProgressOpen).toBe(false);
    expect(done.previewMedia).toEqual({ originalUrl: "asset://a", enhancedUrl: "asset://o", outputWidth: 1280, outputHeight: 960, duration: 12, isFullVideo: true });
    expect(done.isPlaying).toBe(true);
  });

  it("loading a video keeps the last outcome and leaves any comparison", () => {
    const state = run(
      withVideo(),
      { type: "upscaleStarted", runId: 1, progress: seed },
      { type: "upscaleSucceeded", runId: 1, outputPath: "/o.mp4" },
      { type: "finishedRenderCompared", enhancedUrl: "asset://o" },
      { type: "currentTimeSet", seconds: 4 },
      { type: "videoLoaded", video: video(320, 240), checkAdvisory: true },
    );
    expect(state).toMatchObject({ completedPath: "/o.mp4", previewMedia: null, currentTime: 0, isPlaying: true });
  });

  it("the probe's advisory reads the preset selected when the probe finishes", () => {
    const state = run(initialAppState(null), { type: "presetSelected", id: "lowres" }, { type: "videoLoaded", video: video(1920, 1080), checkAdvisory: true });
    expect(state.advisory).toEqual({ isOpen: true, type: "hd_video_on_lowres" });
    const fallback = run(initialAppState(null), { type: "presetSelected", id: "lowres" }, { type: "videoLoaded", video: video(1920, 1080), checkAdvisory: false });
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
    const state = run(initialAppState(null), { type: "presetSelected", id: "anime" }, { type: "presetSelected", id });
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
    expect(previewSeed(v)).toEqual({ stage: "Extracting 3s frames with deinterlacer...", percent: 5, current_frame: 0, total_frames: previewFrames, fps: 0, eta_seconds: 10 });
    expect(upscaleSeed(v)).toEqual({ stage: "Initializing AI pipeline...", percent: 2, current_frame: 0, total_frames: fullFrames, fps: 0, eta_seconds: 30 });
  });
});
