// All application state of the page and the transitions between its workflow states.
import type { RenderProgress } from "../bridge/records";
import { CLOSED_ADVISORY, advisoryAfterLoad, advisoryOnPresetSelect, blocksSettingsChange, type Advisory } from "../features/advisory/advisoryRules";
import { DEFAULT_PRESET_ID, presetById, type PresetId } from "../features/presets/presets";
import { INITIAL_SETTINGS, type Settings } from "./settings";
import type { PreviewMedia, VideoRecord } from "./records";
import { isCurrentRun } from "./runCounter";

export const DEFAULT_CHIP_NAME = "Apple Silicon";

export interface AppState {
  activePresetId: PresetId;
  settings: Settings;
  video: VideoRecord | null;
  sliderPos: number;
  currentTime: number;
  isPlaying: boolean;
  isProcessingPreview: boolean;
  previewMedia: PreviewMedia | null;
  isProgressOpen: boolean;
  isFullUpscale: boolean;
  progress: RenderProgress | null;
  completedPath: string | null;
  error: string | null;
  isUpscaling: boolean;
  chipName: string;
  exportDir: string | null;
  advisory: Advisory;
  /** Number of the latest render start. */
  runId: number;
}

export function initialAppState(exportDir: string | null): AppState {
  return {
    activePresetId: DEFAULT_PRESET_ID,
    settings: INITIAL_SETTINGS,
    video: null,
    sliderPos: 50,
    currentTime: 0,
    isPlaying: false,
    isProcessingPreview: false,
    previewMedia: null,
    isProgressOpen: false,
    isFullUpscale: false,
    progress: null,
    completedPath: null,
    error: null,
    isUpscaling: false,
    chipName: DEFAULT_CHIP_NAME,
    exportDir,
    advisory: CLOSED_ADVISORY,
    runId: 0,
  };
}

export type AppAction =
  | { type: "capabilitiesLoaded"; chipName: string }
  | { type: "videoLoaded"; video: VideoRecord; checkAdvisory: boolean }
  | { type: "videoRemoved" }
  | { type: "presetSelected"; id: PresetId }
  | { type: "settingsChanged"; change: Partial<Settings> }
  | { type: "advisoryConfirmed" }
  | { type: "advisoryDismissed" }
  | { type: "exportDirChanged"; exportDir: string | null }
  | { type: "playToggled" }
  | { type: "currentTimeSet"; seconds: number }
  | { type: "sliderPosSet"; percent: number }
  | { type: "previewStarted"; runId: number; progress: RenderProgress }
  | { type: "previewSucceeded"; runId: number; media: PreviewMedia }
  | { type: "upscaleStarted"; runId: number; progress: RenderProgress }
  | { type: "upscaleSucceeded"; runId: number; outputPath: string }
  | { type: "renderFailed"; runId: number; error: string }
  | { type: "progressReceived"; progress: RenderProgress }
  | { type: "renderCancelled" }
  | { type: "finishedRenderCompared"; enhancedUrl: string }
  | { type: "dialogClosed"; enhancedUrl: string | null }
  | { type: "comparisonExited" }
  | { type: "resultTakenAsSource" };

export const isRendering = (state: AppState) => state.isProcessingPreview || state.isUpscaling;

export const canStartRender = (state: AppState) => state.video !== null && !isRendering(state);

function compareFinishedRender(state: AppState, enhancedUrl: string): AppState {
  const { video, completedPath } = state;
  if (!video || !completedPath) return state;
  return {
    ...state,
    previewMedia: {
      originalUrl: video.srcUrl,
      enhancedUrl,
      outputWidth: video.width * state.settings.scaleFactor,
      outputHeight: video.height * state.settings.scaleFactor,
      duration: video.duration,
      isFullVideo: true,
    },
    isProgressOpen: false,
    isPlaying: true,
  };
}

function selectPreset(state: AppState, id: PresetId): AppState {
  const activePresetId = presetById(id).id;
  const type = advisoryOnPresetSelect(activePresetId, state.video, state.settings.scaleFactor);
  return {
    ...state,
    activePresetId,
    settings: { ...state.settings, deinterlace: activePresetId === "vhs" },
    advisory: type ? { isOpen: true, type } : state.advisory,
  };
}

function changeSettings(state: AppState, change: Partial<Settings>): AppState {
  if (blocksSettingsChange(state.activePresetId, state.settings, change)) {
    return { ...state, advisory: { isOpen: true, type: "lowres_4x_warning" } };
  }
  return { ...state, settings: { ...state.settings, ...change } };
}

function answerAdvisory(state: AppState, confirmed: boolean): AppState {
  const closed = { ...state, advisory: CLOSED_ADVISORY };
  switch (state.advisory.type) {
    case "hd_video_on_lowres":
      return confirmed ? { ...closed, activePresetId: "vhs", settings: { ...state.settings, deinterlace: true } } : closed;
    case "lowres_4x_warning":
      return { ...closed, settings: { ...state.settings, scaleFactor: confirmed ? 2 : 4 } };
    default:
      return closed;
  }
}

/** Applies a render's outcome only while it belongs to the latest run. */
function settleRun(state: AppState, runId: number, apply: (s: AppState) => AppState): AppState {
  if (!isCurrentRun(state.runId, runId)) return state;
  return { ...apply(state), isProcessingPreview: false, isUpscaling: false };
}

export function appReducer(state: AppState, action: AppAction): AppState {
  switch (action.type) {
    case "capabilitiesLoaded":
      return action.chipName ? { ...state, chipName: action.chipName } : state;
    case "videoLoaded": {
      const loaded = { ...state, video: action.video, currentTime: 0, previewMedia: null, isPlaying: true };
      const type = action.checkAdvisory ? advisoryAfterLoad(state.activePresetId, action.video) : null;
      return type ? { ...loaded, advisory: { isOpen: true, type } } : loaded;
    }
    case "videoRemoved":
      return { ...state, video: null, previewMedia: null, isPlaying: false };
    case "presetSelected":
      return selectPreset(state, action.id);
    case "settingsChanged":
      return changeSettings(state, action.change);
    case "advisoryConfirmed":
      return answerAdvisory(state, true);
    case "advisoryDismissed":
      return answerAdvisory(state, false);
    case "exportDirChanged":
      return { ...state, exportDir: action.exportDir };
    case "playToggled":
      return { ...state, isPlaying: !state.isPlaying };
    case "currentTimeSet":
      return { ...state, currentTime: action.seconds };
    case "sliderPosSet":
      return { ...state, sliderPos: action.percent };
    case "previewStarted":
      return {
        ...state,
        runId: action.runId,
        isProcessingPreview: true,
        isFullUpscale: false,
        completedPath: null,
        error: null,
        progress: action.progress,
        isProgressOpen: true,
      };
    case "upscaleStarted":
      return {
        ...state,
        runId: action.runId,
        isUpscaling: true,
        isFullUpscale: true,
        completedPath: null,
        error: null,
        progress: action.progress,
        isProgressOpen: true,
      };
    case "previewSucceeded":
      return settleRun(state, action.runId, (s) => ({ ...s, previewMedia: action.media, isPlaying: true, isProgressOpen: false }));
    case "upscaleSucceeded":
      return settleRun(state, action.runId, (s) => ({ ...s, completedPath: action.outputPath }));
    case "renderFailed":
      return settleRun(state, action.runId, (s) => ({ ...s, error: action.error }));
    case "progressReceived":
      return { ...state, progress: action.progress };
    case "renderCancelled":
      return { ...state, isProgressOpen: false, isUpscaling: false, isProcessingPreview: false };
    case "finishedRenderCompared":
      return compareFinishedRender(state, action.enhancedUrl);
    case "dialogClosed":
      // With nothing to compare against (the video was removed meanwhile) the dialog just closes.
      if (state.completedPath && state.video && action.enhancedUrl !== null) return compareFinishedRender(state, action.enhancedUrl);
      return { ...state, isProgressOpen: false, completedPath: null, error: null };
    case "comparisonExited":
      return { ...state, previewMedia: null, isPlaying: true };
    case "resultTakenAsSource":
      return { ...state, previewMedia: null, completedPath: null };
  }
}
