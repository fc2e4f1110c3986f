// The page's workflow: every user action, the back-end command it invokes and what its outcome does.
import { useMemo, useRef } from "react";
import * as commands from "../bridge/commands";
import { rejectionText } from "../bridge/errors";
import { saveExportDir } from "../features/export/exportDirStorage";
import type { PresetId } from "../features/presets/presets";
import { canStartRender, type AppAction, type AppState } from "./appState";
import { previewSeed, upscaleSeed } from "./progressSeeds";
import { fallbackVideo, fileNameOf, type VideoRecord } from "./records";
import { effectiveTargetFps, targetFpsArgument, type Settings } from "./settings";

export const DEMO_CLIP_URL = "/demo_sample.mp4";

/** Facts of the demonstration clip, used when its disk copy cannot be probed. */
export function demoClipFallback(path: string): VideoRecord {
  return { name: "demo_clip_vhs.mp4", path, srcUrl: DEMO_CLIP_URL, size: 592566, duration: 7.55, fps: 23.98, width: 640, height: 480, codec: "h264" };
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
}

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

    const loadVideoFromPath = async (path: string) => {
      const loadId = startLoad();
      const srcUrl = commands.playableUrl(path);
      try {
        const metadata = await commands.probeVideo(path);
        dispatch({ type: "videoLoaded", loadId, video: { ...metadata, srcUrl }, checkAdvisory: true });
      } catch (error) {
        console.warn("Probe video failed:", error);
        dispatch({ type: "videoLoaded", loadId, video: fallbackVideo(fileNameOf(path), path, srcUrl), checkAdvisory: false });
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
        const video = fallbackVideo(file.name, file.name, URL.createObjectURL(file), file.size);
        dispatch({ type: "videoLoaded", loadId: startLoad(), video, checkAdvisory: false });
      },

      async loadSample() {
        const loadId = startLoad();
        const path = commands.samplePath();
        try {
          const metadata = await commands.probeVideo(path);
          dispatch({ type: "videoLoaded", loadId, video: { ...metadata, srcUrl: commands.playableUrl(path) }, checkAdvisory: false });
        } catch {
          dispatch({ type: "videoLoaded", loadId, video: demoClipFallback(path), checkAdvisory: false });
        }
      },

      removeVideo: () => dispatch({ type: "videoRemoved" }),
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
          console.warn("Show in finder failed:", error);
        }
      },

      exitComparison: () => dispatch({ type: "comparisonExited" }),

      async upscaleResultFurther() {
        const path = latest().completedPath;
        if (!path) return;
        dispatch({ type: "resultTakenAsSource" });
        await loadVideoFromPath(path);
      },
    };
    return actions;
  }, [dispatch, latest]);
}
