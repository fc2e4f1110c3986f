// All application state of the page and the transitions between its workflow states.
import type { RenderProgress } from "../bridge/records";
import { CLOSED_ADVISORY, advisoryAfterLoad, advisoryOnPresetSelect, blocksSettingsChange, type Advisory } from "../features/advisory/advisoryRules";
import { DEFAULT_PRESET_ID, presetById, type PresetId } from "../features/presets/presets";
import type { QueueSettings } from "../bridge/queueRecords";
import { EMPTY_QUEUE, queueIsRendering, queueReducer, type QueueAction, type QueueState } from "../features/queue/queueState";
import { INITIAL_SETTINGS, type Settings } from "../render/renderOptions";
import type { Notice } from "./notice";
import type { PreviewMedia, VideoRecord } from "./records";
import { IDLE, isCurrentRun, runningKind, type RenderKind, type RenderStatus } from "./renderStatus";

export interface AppState {
  activePresetId: PresetId;
  settings: Settings;
  video: VideoRecord | null;
  sliderPos: number;
  currentTime: number;
  isPlaying: boolean;
  previewMedia: PreviewMedia | null;
  /** The render and what its dialog shows. */
  render: RenderStatus;
  progress: RenderProgress | null;
  /** What the render on show told besides its progress, in the order it told it. */
  renderNotices: string[];
  /** Output file of the last finished full render; outlives its dialog (the comparison offers it). */
  completedPath: string | null;
  chipName: string;
  exportDir: string | null;
  advisory: Advisory;
  /** Number of the load whose probe is outstanding: only its answer may become the source. */
  pendingLoad: number | null;
  /** What could not be done, shown until the user closes it. */
  notice: Notice | null;
  /** The render queue, which renders in the background of everything else. */
  queue: QueueState;
}

/** `chipName` is the platform's own label until the back end names the chip. */
export function initialAppState(exportDir: string | null, chipName: string): AppState {
  return {
    activePresetId: DEFAULT_PRESET_ID,
    settings: INITIAL_SETTINGS,
    video: null,
    sliderPos: 50,
    currentTime: 0,
    isPlaying: false,
    previewMedia: null,
    render: IDLE,
    progress: null,
    renderNotices: [],
    completedPath: null,
    chipName,
    exportDir,
    advisory: CLOSED_ADVISORY,
    pendingLoad: null,
    notice: null,
    queue: EMPTY_QUEUE,
  };
}

export type AppAction =
  | { type: "capabilitiesLoaded"; chipName: string }
  | { type: "loadStarted"; loadId: number }
  | { type: "videoLoaded"; loadId: number; video: VideoRecord; checkAdvisory: boolean }
  | { type: "loadFailed"; loadId: number; path: string; name: string; reason: string }
  | { type: "videoRemoved" }
  | { type: "presetSelected"; id: PresetId }
  | { type: "settingsChanged"; change: Partial<Settings> }
  | { type: "advisoryConfirmed" }
  | { type: "advisoryDismissed" }
  | { type: "exportDirChanged"; exportDir: string | null }
  | { type: "playToggled" }
  | { type: "playbackSet"; playing: boolean }
  | { type: "currentTimeSet"; seconds: number }
  | { type: "sliderPosSet"; percent: number }
  | { type: "renderStarted"; kind: RenderKind; runId: number; progress: RenderProgress }
  | { type: "previewSucceeded"; runId: number; media: PreviewMedia }
  | { type: "upscaleSucceeded"; runId: number; outputPath: string }
  | { type: "renderFailed"; runId: number; error: string }
  | { type: "progressReceived"; progress: RenderProgress }
  | { type: "renderNoticeReceived"; message: string }
  | { type: "renderCancelled" }
  | { type: "finishedRenderCompared"; enhancedUrl: string }
  | { type: "dialogClosed"; enhancedUrl: string | null }
  | { type: "comparisonExited" }
  | { type: "resultTakenAsSource" }
  | { type: "revealFailed"; path: string; reason: string }
  | { type: "noticeClosed" }
  /** A finished queue item is compared with its source, which has just been loaded. */
  | { type: "queueResultCompared"; outputPath: string; enhancedUrl: string; settings: QueueSettings }
  | QueueAction;

export const canStartRender = (state: AppState) => state.video !== null && state.render.phase !== "running";

/** A whole-video render waits while an item of the queue renders (the back end refuses it then too). */
export const canStartFullRender = (state: AppState) => canStartRender(state) && !queueIsRendering(state.queue.record);

/** The loaded source beside a queue item's output, in the comparison a finished render opens. */
function compareQueueResult(state: AppState, action: Extract<AppAction, { type: "queueResultCompared" }>): AppState {
  const video = state.video;
  if (!video) return state;
  const scale = presetById(action.settings.preset).interpolates ? 1 : action.settings.scale;
  return {
    ...state,
    completedPath: action.outputPath,
    previewMedia: {
      originalUrl: video.srcUrl,
      enhancedUrl: action.enhancedUrl,
      outputWidth: Math.round(video.width * scale),
      outputHeight: Math.round(video.height * scale),
      duration: video.duration,
      sourceFps: video.fps,
      isFullVideo: true,
    },
    isPlaying: true,
  };
}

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
      sourceFps: video.fps,
      isFullVideo: true,
    },
    render: IDLE,
    isPlaying: true,
  };
}

function selectPreset(state: AppState, id: PresetId): AppState {
  const activePresetId = presetById(id).id;
  const type = advisoryOnPresetSelect(activePresetId, state.video, state.settings.scaleFactor);
  return {
    ...state,
    activePresetId,
    settings: { ...state.settings, deinterlace: presetById(activePresetId).deinterlaceByDefault },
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
      return confirmed
        ? { ...closed, activePresetId: DEFAULT_PRESET_ID, settings: { ...state.settings, deinterlace: presetById(DEFAULT_PRESET_ID).deinterlaceByDefault } }
        : closed;
    case "lowres_4x_warning":
      return { ...closed, settings: { ...state.settings, scaleFactor: confirmed ? 2 : 4 } };
    default:
      return closed;
  }
}

/** Applies a render's outcome only while its run is the one running. */
function settleRun(state: AppState, runId: number, apply: (s: AppState) => AppState): AppState {
  return isCurrentRun(state.render, runId) ? apply(state) : state;
}

/** A load that failed says so, and leaves the source as it was; only the latest load may. */
function failLoad(state: AppState, action: Extract<AppAction, { type: "loadFailed" }>): AppState {
  if (state.pendingLoad !== action.loadId) return state;
  return { ...state, pendingLoad: null, notice: { kind: "load-failed", name: action.name, path: action.path, reason: action.reason } };
}

/** A probe's answer becomes the source only while its load is the latest one. */
function loadVideo(state: AppState, loadId: number, video: VideoRecord, checkAdvisory: boolean): AppState {
  if (state.pendingLoad !== loadId) return state;
  const notice = state.notice?.kind === "load-failed" ? null : state.notice;
  const loaded = { ...state, video, currentTime: 0, previewMedia: null, isPlaying: true, pendingLoad: null, notice };
  const type = checkAdvisory ? advisoryAfterLoad(state.activePresetId, video) : null;
  return type ? { ...loaded, advisory: { isOpen: true, type } } : loaded;
}

export function appReducer(state: AppState, action: AppAction): AppState {
  switch (action.type) {
    case "capabilitiesLoaded":
      return action.chipName ? { ...state, chipName: action.chipName } : state;
    case "loadStarted":
      return { ...state, pendingLoad: action.loadId };
    case "videoLoaded":
      return loadVideo(state, action.loadId, action.video, action.checkAdvisory);
    case "loadFailed":
      return failLoad(state, action);
    case "videoRemoved":
      return { ...state, video: null, previewMedia: null, isPlaying: false, pendingLoad: null };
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
    case "playbackSet":
      return state.isPlaying === action.playing ? state : { ...state, isPlaying: action.playing };
    case "currentTimeSet":
      return { ...state, currentTime: action.seconds };
    case "sliderPosSet":
      return { ...state, sliderPos: action.percent };
    case "renderStarted":
      return {
        ...state,
        render: { phase: "running", kind: action.kind, runId: action.runId },
        completedPath: null,
        progress: action.progress,
        renderNotices: [],
      };
    case "previewSucceeded":
      return settleRun(state, action.runId, (s) => ({ ...s, previewMedia: action.media, isPlaying: true, render: IDLE }));
    case "upscaleSucceeded":
      return settleRun(state, action.runId, (s) => ({ ...s, completedPath: action.outputPath, render: { phase: "done" } }));
    case "renderFailed":
      return settleRun(state, action.runId, (s) => ({ ...s, render: { phase: "failed", kind: runningKind(s.render) ?? "full", error: action.error } }));
    case "progressReceived":
      return { ...state, progress: action.progress };
    case "renderNoticeReceived":
      if (state.render.phase !== "running" || state.renderNotices.includes(action.message)) return state;
      return { ...state, renderNotices: [...state.renderNotices, action.message] };
    case "renderCancelled":
      // The run is abandoned: whatever it settles with later is not applied.
      return state.render.phase === "running" ? { ...state, render: IDLE } : state;
    case "finishedRenderCompared":
      return compareFinishedRender(state, action.enhancedUrl);
    case "dialogClosed":
      // With nothing to compare against (the video was removed meanwhile) the dialog just closes.
      if (state.render.phase === "done" && state.completedPath && state.video && action.enhancedUrl !== null) {
        return compareFinishedRender(state, action.enhancedUrl);
      }
      return { ...state, render: IDLE, completedPath: null };
    case "comparisonExited":
      return { ...state, previewMedia: null, isPlaying: true };
    case "resultTakenAsSource":
      return { ...state, previewMedia: null, completedPath: null };
    case "revealFailed":
      return { ...state, notice: { kind: "reveal-failed", path: action.path, reason: action.reason } };
    case "noticeClosed":
      return { ...state, notice: null };
    case "queueResultCompared":
      return compareQueueResult(state, action);
    case "queueChanged":
    case "queueProgressReceived":
    case "queueNoticeReceived":
    case "queueLengthKnown":
    case "queueMessageShown":
    case "queueStartupPromptShown":
      return { ...state, queue: queueReducer(state.queue, action) };
  }
}
