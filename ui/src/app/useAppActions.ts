// The page's workflow: every user action, the back-end command it invokes and what its outcome does.
import { useMemo, useRef } from "react";
import * as commands from "../bridge/commands";
import { probeCouldNotRun, rejectionText } from "../bridge/errors";
import { saveExportDir } from "../features/export/exportDirStorage";
import { effectiveTargetFps, targetFpsArgument, type PresetId } from "../features/presets/presets";
import { canStartRender, type AppAction, type AppState } from "./appState";
import { previewSeed, upscaleSeed } from "./progressSeeds";
import { fileNameOf, unknownFactsVideo, type VideoRecord } from "./records";
import type { Settings } from "../render/renderOptions";

export const DEMO_CLIP_URL = "/demo_sample.mp4";

/** Facts of the demonstration clip, used when its disk copy cannot be probed. */
export function demoClipFallback(path: string): VideoRecord {
  return { name: "demo_clip_vhs.mp4", path, srcUrl: DEMO_CLIP_URL, size: 592566, duration: 7.55, fps: 23.98, width: 640, height: 480, codec: "h264", factsKnown: true };
}

export interface AppActions {
  loadVideoFromPath(path: string): Promise<void>;
  openVideoDialog(): Promise<void>;
  loadPageFile(file: File): Promise<void>;
  loadSample(): Promise<void>;
  removeVideo(): void;
  selectPreset(id: PresetId): void;
  changeSettings(change: Partial<Settings>): void;
  confirmAdvisory(): void;
  dismissAdvisory(): void;
  chooseExportDir(): Promise<void>;
  resetExportDir(): void;
  togglePlay(): void;
  /** What the players really do, when it differs from what was asked (a refused start). */
  setPlaying(playing: boolean): void;
  seek(seconds: number): void;
  setSliderPos(percent: number): void;
  runPreview(): Promise<void>;
  startFullRender(): Promise<void>;
  cancelRender(): void;
  closeDialog(): void;
  compareFinishedRender(): void;
  showInFinder(path: string): Promise<void>;
  exitComparison(): void;
  upscaleResultFurther(): Promise<void>;
  closeNotice(): void;
  /** Escape: closes the dialog on top (as its close button does), else leaves the comparison. */
  closeTopmost(): void;
}

/** True while a dialog covers the page: the playback and file shortcuts then wait. */
export const isDialogShown = (state: AppState) => state.notice !== null || state.advisory.isOpen || state.render.phase !== "idle";

function renderArgs(state: AppState, video: VideoRecord) {
  const fps = effectiveTargetFps(state.activePresetId, state.settings.fpsTarget, video);
  return {
    inputPath: video.path,
    scale: state.settings.scaleFactor,
    deinterlace: state.settings.deinterlace,
    preset: state.activePresetId,
    targetFps: targetFpsArgument(state.activePresetId, fps),
  };
}

export function useAppActions(dispatch: (action: AppAction) => void, latest: () => AppState): AppActions {
  // Numbers for loads and render runs, so that a late answer can tell whether it is still wanted.
  const counter = useRef(0);

  return useMemo(() => {
    const nextId = () => ++counter.current;

    /** Starts a load; only the latest load's answer becomes the source. */
    const startLoad = () => {
      const loadId = nextId();
      dispatch({ type: "loadStarted", loadId });
      return loadId;
    };

    // The preview the back end keeps belongs to the video on show; once that goes, so do its clips.
    const discardPreview = () => {
      commands.discardPreview().catch((error: unknown) => console.warn("Discarding the preview failed:", error));
    };

    /** Makes `video` the source if its load is still the latest; a source replaced discards its preview. */
    const finishLoad = (loadId: number, video: VideoRecord, checkAdvisory: boolean) => {
      const before = latest().video;
      dispatch({ type: "videoLoaded", loadId, video, checkAdvisory });
      if (before !== null && latest().video === video) discardPreview();
    };

    // A file ffprobe says is missing or not a video is not loaded: the page says so and keeps what
    // it showed. Only when no probe could run at all does the file load, with its facts unknown.
    const loadVideoFromPath = async (path: string) => {
      const loadId = startLoad();
      const srcUrl = commands.playableUrl(path);
      try {
        const metadata = await commands.probeVideo(path);
        finishLoad(loadId, { ...metadata, srcUrl, factsKnown: true }, true);
      } catch (error) {
        const text = rejectionText(error, "The file could not be read");
        console.warn("Probe video failed:", text);
        if (probeCouldNotRun(text)) finishLoad(loadId, unknownFactsVideo(fileNameOf(path), path, srcUrl), false);
        else dispatch({ type: "loadFailed", loadId, path, name: fileNameOf(path), reason: text });
      }
    };

    const compareUrl = () => {
      const path = latest().completedPath;
      return path ? commands.playableUrl(path) : null;
    };

    const actions: AppActions = {
      loadVideoFromPath,

      async openVideoDialog() {
        try {
          const path = await commands.openVideoDialog();
          if (path !== null) await loadVideoFromPath(path);
        } catch (error) {
          console.warn("Native file dialog error:", error);
        }
      },

      async loadPageFile(file) {
        const shellPath = (file as File & { path?: unknown }).path;
        if (typeof shellPath === "string" && shellPath !== "") {
          await loadVideoFromPath(shellPath);
          return;
        }
        // Without a path there is nothing to probe: the page's own player is all there is.
        finishLoad(startLoad(), unknownFactsVideo(file.name, file.name, URL.createObjectURL(file), file.size), false);
      },

      async loadSample() {
        const loadId = startLoad();
        const path = commands.samplePath();
        try {
          const metadata = await commands.probeVideo(path);
          finishLoad(loadId, { ...metadata, srcUrl: commands.playableUrl(path), factsKnown: true }, false);
        } catch {
          finishLoad(loadId, demoClipFallback(path), false);
        }
      },

      removeVideo() {
        dispatch({ type: "videoRemoved" });
        discardPreview();
      },
      selectPreset: (id) => dispatch({ type: "presetSelected", id }),
      changeSettings: (change) => dispatch({ type: "settingsChanged", change }),
      confirmAdvisory: () => dispatch({ type: "advisoryConfirmed" }),
      dismissAdvisory: () => dispatch({ type: "advisoryDismissed" }),

      async chooseExportDir() {
        try {
          const dir = await commands.openExportFolderDialog();
          if (dir === null) return;
          saveExportDir(dir);
          dispatch({ type: "exportDirChanged", exportDir: dir });
        } catch (error) {
          console.warn("Folder picker error:", error);
        }
      },

      resetExportDir() {
        saveExportDir(null);
        dispatch({ type: "exportDirChanged", exportDir: null });
      },

      togglePlay: () => dispatch({ type: "playToggled" }),
      setPlaying: (playing) => dispatch({ type: "playbackSet", playing }),
      seek: (seconds) => dispatch({ type: "currentTimeSet", seconds }),
      setSliderPos: (percent) => dispatch({ type: "sliderPosSet", percent }),

      async runPreview() {
        const state = latest();
        const video = state.video;
        if (!video || !canStartRender(state)) return;
        const runId = nextId();
        dispatch({ type: "renderStarted", kind: "preview", runId, progress: previewSeed(video) });
        try {
          const output = await commands.renderPreview({ ...renderArgs(state, video), startSec: state.currentTime });
          const media = {
            originalUrl: commands.playableUrl(output.original_path),
            enhancedUrl: commands.playableUrl(output.enhanced_path),
            outputWidth: output.output_width,
            outputHeight: output.output_height,
            duration: output.duration ? output.duration : 3,
            sourceFps: video.fps,
            isFullVideo: false,
          };
          dispatch({ type: "previewSucceeded", runId, media });
        } catch (error) {
          console.warn("Real preview failed:", error);
          dispatch({ type: "renderFailed", runId, error: rejectionText(error, "Preview failed") });
        }
      },

      async startFullRender() {
        const state = latest();
        const video = state.video;
        if (!video || !canStartRender(state)) return;
        const runId = nextId();
        dispatch({ type: "renderStarted", kind: "full", runId, progress: upscaleSeed(video) });
        try {
          const outputPath = await commands.upscaleVideo({ ...renderArgs(state, video), outputPath: state.exportDir ?? "" });
          dispatch({ type: "upscaleSucceeded", runId, outputPath });
        } catch (error) {
          console.warn("Full upscale failed:", error);
          dispatch({ type: "renderFailed", runId, error: rejectionText(error, "Upscale failed") });
        }
      },

      // The dialog closes at once; the back end stops in its own time, and the run's late outcome
      // is not applied.
      cancelRender() {
        dispatch({ type: "renderCancelled" });
        commands.cancelRender().catch((error: unknown) => console.warn("Cancel invoke failed:", error));
      },

      closeDialog: () => dispatch({ type: "dialogClosed", enhancedUrl: compareUrl() }),

      compareFinishedRender() {
        const enhancedUrl = compareUrl();
        if (enhancedUrl !== null) dispatch({ type: "finishedRenderCompared", enhancedUrl });
      },

      async showInFinder(path) {
        try {
          await commands.showInFinder(path);
        } catch (error) {
          const reason = rejectionText(error, "The file manager could not be asked");
          console.warn("Show in finder failed:", reason);
          dispatch({ type: "revealFailed", path, reason });
        }
      },

      exitComparison: () => dispatch({ type: "comparisonExited" }),

      async upscaleResultFurther() {
        const path = latest().completedPath;
        if (!path) return;
        dispatch({ type: "resultTakenAsSource" });
        await loadVideoFromPath(path);
      },

      closeNotice: () => dispatch({ type: "noticeClosed" }),

      closeTopmost() {
        const state = latest();
        if (state.notice) actions.closeNotice();
        else if (state.advisory.isOpen) actions.dismissAdvisory();
        else if (state.render.phase === "failed") actions.closeDialog();
        else if (state.render.phase === "done") actions.compareFinishedRender();
        else if (state.render.phase === "idle" && state.previewMedia) actions.exitComparison();
      },
    };
    return actions;
  }, [dispatch, latest]);
}
