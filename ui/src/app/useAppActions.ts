// The page's workflow: every user action, the back-end command it invokes and what its outcome does.
import { useMemo, useRef } from "react";
import * as commands from "../bridge/commands";
import { loadFailureReason, probeCouldNotRun, queueChangedMeanwhile, rejectionText } from "../bridge/errors";
import { saveExportDir } from "../features/export/exportDirStorage";
import { effectiveTargetFps, presetById, targetFpsArgument, type PresetId } from "../features/presets/presets";
import type { QueueItem, QueueRecord, QueueSettings } from "../bridge/queueRecords";
import { saveStartupChoice, startupAction, type StartupChoice } from "../features/queue/queueStartup";
import { fileNameOfPath } from "../features/queue/queueWords";
import { canStartFullRender, canStartRender, type AppAction, type AppState } from "./appState";
import { previewSeed, upscaleSeed } from "./progressSeeds";
import { fileNameOf, unknownFactsVideo, type VideoRecord } from "./records";
import type { Settings } from "../render/renderOptions";

export const DEMO_CLIP_URL = "/demo_sample.mp4";

/** Facts of the demonstration clip, used when its disk copy cannot be probed. */
export function demoClipFallback(path: string): VideoRecord {
  return { name: "demo_clip_vhs.mp4", path, srcUrl: DEMO_CLIP_URL, size: 592566, duration: 7.55, fps: 23.98, width: 640, height: 480, codec: "h264", factsKnown: true };
}

export interface AppActions {
  loadVideoFromPath(path: string, checkAdvisory?: boolean): Promise<void>;
  /** One path loads as today; several go to the queue with the current settings. */
  openPaths(paths: string[]): Promise<void>;
  openVideoDialog(): Promise<void>;
  loadPageFile(file: File): Promise<void>;
  /** Files dropped on the page itself: one loads, several with paths go to the queue. */
  loadPageFiles(files: File[]): Promise<void>;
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
  /** The loaded video, with the current settings and export folder, joins the queue. */
  addToQueue(): Promise<void>;
  addPathsToQueue(paths: string[]): Promise<void>;
  /** Asks the back end for the queue, and lets the start-up setting decide whether it goes on. */
  loadQueue(startupChoice: StartupChoice): Promise<void>;
  answerStartupPrompt(goOn: boolean): void;
  setStartupChoice(choice: StartupChoice): void;
  pauseQueue(): Promise<void>;
  resumeQueue(): Promise<void>;
  clearFinished(): Promise<void>;
  retryItem(id: string): Promise<void>;
  /** A stopped item goes on: it waits again, and a paused queue resumes so that it renders. */
  resumeItem(id: string): Promise<void>;
  removeItem(id: string): Promise<void>;
  moveItem(id: string, index: number): Promise<boolean>;
  updateItem(id: string, settings: QueueSettings): Promise<void>;
  chooseItemExportDir(item: QueueItem): Promise<void>;
  compareQueueItem(item: QueueItem): Promise<void>;
  closeQueueMessage(): void;
  /** Escape: closes the dialog on top (as its close button does), else leaves the comparison. */
  closeTopmost(): void;
}

/** True while a dialog covers the page: the playback and file shortcuts then wait. */
export const isDialogShown = (state: AppState) =>
  state.notice !== null || state.advisory.isOpen || state.render.phase !== "idle" || state.queue.startupPrompt;

/**
 * The render settings chosen now, for a source of the given rate. null: sources whose rate is not
 * known (files added to the queue unprobed), for every smoothing target but twice the source's.
 */
function renderSettings(state: AppState, source: { fps: number } | null) {
  const fps = effectiveTargetFps(state.activePresetId, state.settings.fpsTarget, source ?? { fps: 0 });
  return {
    scale: state.settings.scaleFactor,
    deinterlace: state.settings.deinterlace,
    preset: state.activePresetId,
    targetFps: targetFpsArgument(state.activePresetId, fps),
  };
}

const renderArgs = (state: AppState, video: VideoRecord) => ({ inputPath: video.path, ...renderSettings(state, video) });

/** True when the smoothing target depends on each source's own rate (twice it), so each file must be probed. */
const targetNeedsSourceRate = (state: AppState) => presetById(state.activePresetId).interpolates && state.settings.fpsTarget === "2x";

const addedText = (paths: string[]) => (paths.length === 1 ? `Added ${fileNameOfPath(paths[0])} to the queue.` : `Added ${paths.length} videos to the queue.`);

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
    const loadVideoFromPath = async (path: string, checkAdvisory = true) => {
      const loadId = startLoad();
      const srcUrl = commands.playableUrl(path);
      try {
        const metadata = await commands.probeVideo(path);
        finishLoad(loadId, { ...metadata, srcUrl, factsKnown: true }, checkAdvisory);
      } catch (error) {
        const text = rejectionText(error, "The file could not be read");
        console.warn("Probe video failed:", text);
        if (probeCouldNotRun(text)) finishLoad(loadId, unknownFactsVideo(fileNameOf(path), path, srcUrl), false);
        else dispatch({ type: "loadFailed", loadId, path, name: fileNameOf(path), reason: text });
      }
    };

    const showQueue = (record: QueueRecord) => dispatch({ type: "queueChanged", record });
    const sayAboutQueue = (message: string | null) => dispatch({ type: "queueMessageShown", message });

    /** Runs a queue command; its answer is the queue, its refusal is said in the panel. */
    const queueCommand = async (what: string, run: () => Promise<QueueRecord>): Promise<boolean> => {
      try {
        showQueue(await run());
        return true;
      } catch (error) {
        const reason = rejectionText(error, "The back end did not answer");
        console.warn(`${what} failed:`, reason);
        sayAboutQueue(`${what}: ${reason}`);
        // The list moved on meanwhile (the item left or started): show it as it is now.
        if (queueChangedMeanwhile(reason)) void commands.queueList().then(showQueue, () => {});
        return false;
      }
    };

    const addPathsToQueue = async (paths: string[]) => {
      const state = latest();
      const settings = renderSettings(state, null);
      const exportDir = state.exportDir ?? "";
      if (!targetNeedsSourceRate(state)) {
        if (await queueCommand("Could not add to the queue", () => commands.queueAdd({ ...settings, inputPaths: paths, exportDir }))) sayAboutQueue(addedText(paths));
        return;
      }
      // Twice each source's rate: each file is probed for its rate and added on its own.
      const added: string[] = [];
      for (const path of paths) {
        let fps: number;
        try {
          fps = (await commands.probeVideo(path)).fps;
        } catch (error) {
          sayAboutQueue(`Could not add ${fileNameOfPath(path)} to the queue: ${loadFailureReason(rejectionText(error, "it could not be read"))}`);
          return;
        }
        const { targetFps } = renderSettings(state, { fps });
        if (!(await queueCommand("Could not add to the queue", () => commands.queueAdd({ ...settings, targetFps, inputPaths: [path], exportDir })))) return;
        added.push(path);
      }
      sayAboutQueue(addedText(added));
    };

    const openPaths = async (paths: string[]) => {
      if (paths.length === 1) await loadVideoFromPath(paths[0]);
      else if (paths.length > 1) await addPathsToQueue(paths);
    };

    const compareUrl = () => {
      const path = latest().completedPath;
      return path ? commands.playableUrl(path) : null;
    };

    const actions: AppActions = {
      loadVideoFromPath,
      openPaths,

      async openVideoDialog() {
        let paths: string[];
        try {
          paths = await commands.openVideoDialog();
        } catch (error) {
          console.warn("Native file dialog error:", error);
          return;
        }
        await openPaths(paths);
      },

      async loadPageFiles(files) {
        const paths = files.map((file) => (file as File & { path?: unknown }).path);
        if (files.length > 1 && paths.every((path): path is string => typeof path === "string" && path !== "")) await addPathsToQueue(paths);
        else if (files.length > 0) await actions.loadPageFile(files[0]);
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
        if (!video || !canStartFullRender(state)) return;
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

      async addToQueue() {
        const state = latest();
        const video = state.video;
        if (!video) return;
        const inputPaths = [video.path];
        if (await queueCommand("Could not add to the queue", () => commands.queueAdd({ ...renderSettings(state, video), inputPaths, exportDir: state.exportDir ?? "" }))) {
          sayAboutQueue(addedText(inputPaths));
        }
      },

      addPathsToQueue,

      async loadQueue(startupChoice) {
        let record: QueueRecord;
        try {
          record = await commands.queueList();
        } catch (error) {
          console.warn("The queue could not be read:", rejectionText(error, "no answer"));
          return;
        }
        showQueue(record);
        const decision = startupAction(record, startupChoice);
        if (decision === "resume") await queueCommand("Could not continue the queue", commands.queueResume);
        else if (decision === "ask") dispatch({ type: "queueStartupPromptShown", shown: true });
      },

      answerStartupPrompt(goOn) {
        dispatch({ type: "queueStartupPromptShown", shown: false });
        if (goOn) void queueCommand("Could not continue the queue", commands.queueResume);
      },

      setStartupChoice: (choice) => saveStartupChoice(choice),
      pauseQueue: () => queueCommand("Could not pause the queue", commands.queuePause).then(() => {}),
      resumeQueue: () => queueCommand("Could not resume the queue", commands.queueResume).then(() => {}),
      clearFinished: () => queueCommand("Could not clear the finished videos", commands.queueClearFinished).then(() => {}),
      retryItem: (id) => queueCommand("Could not retry", () => commands.queueRetry(id)).then(() => {}),
      async resumeItem(id) {
        if (!(await queueCommand("Could not resume", () => commands.queueRetry(id)))) return;
        if (latest().queue.record?.paused) await queueCommand("Could not resume the queue", commands.queueResume);
      },
      removeItem: (id) => queueCommand("Could not remove", () => commands.queueRemove(id)).then(() => {}),
      moveItem: (id, index) => queueCommand("Could not move", () => commands.queueMove(id, index)),
      updateItem: (id, settings) => queueCommand("Could not change the item", () => commands.queueUpdate(id, settings)).then(() => {}),

      async chooseItemExportDir(item) {
        let dir: string | null;
        try {
          dir = await commands.openExportFolderDialog();
        } catch (error) {
          console.warn("Folder picker error:", error);
          return;
        }
        if (dir !== null) await actions.updateItem(item.id, { ...item.settings, exportDir: dir });
      },

      // The item's source becomes the loaded video, and its output is compared with it as a
      // finished render's is.
      async compareQueueItem(item) {
        const outputPath = item.outputPath;
        if (item.state !== "done" || !outputPath) return;
        await loadVideoFromPath(item.inputPath, false);
        if (latest().video?.path !== item.inputPath) return;
        dispatch({ type: "queueResultCompared", outputPath, enhancedUrl: commands.playableUrl(outputPath), settings: item.settings });
      },

      closeQueueMessage: () => sayAboutQueue(null),

      closeTopmost() {
        const state = latest();
        if (state.notice) actions.closeNotice();
        else if (state.queue.startupPrompt) actions.answerStartupPrompt(false);
        else if (state.advisory.isOpen) actions.dismissAdvisory();
        else if (state.render.phase === "failed") actions.closeDialog();
        else if (state.render.phase === "done") actions.compareFinishedRender();
        else if (state.render.phase === "idle" && state.previewMedia) actions.exitComparison();
      },
    };
    return actions;
  }, [dispatch, latest]);
}
