// The root of the page: all application state, the workflow, and the four visible parts.
import { useCallback, useEffect, useMemo } from "react";
import { shellPlatform } from "./bridge/commands";
import { platformText } from "./app/platformText";
import { runningKind } from "./app/renderStatus";
import { isDialogShown, useAppActions } from "./app/useAppActions";
import { useAppStore } from "./app/useAppStore";
import { useNativeSubscriptions } from "./app/useNativeSubscriptions";
import { TooltipLayer } from "./components/TooltipLayer";
import { AdvisoryDialog } from "./features/advisory/AdvisoryDialog";
import { advisoryRenderTime } from "./features/advisory/renderTime";
import { useRunnerSpeed } from "./features/advisory/useRunnerSpeed";
import { NoticeDialog } from "./features/notice/NoticeDialog";
import { effectiveTargetFps, LOW_RES_PRESET_ID, presetById } from "./features/presets/presets";
import { PresetSidebar } from "./features/presets/PresetSidebar";
import { QueuePanel } from "./features/queue/QueuePanel";
import { QueueStartupDialog } from "./features/queue/QueueStartupDialog";
import { loadStartupChoice } from "./features/queue/queueStartup";
import { queueIsRendering } from "./features/queue/queueState";
import { useQueueLengths } from "./features/queue/useQueueLengths";
import { ProgressDialog } from "./features/progress/ProgressDialog";
import { useKeyboardShortcuts } from "./features/window/useKeyboardShortcuts";
import { onWorkspaceDragPress } from "./features/window/windowDrag";
import { Workspace } from "./features/workspace/Workspace";
import "./App.css";

export function App() {
  const text = useMemo(() => platformText(shellPlatform()), []);
  const { state, dispatch, latest } = useAppStore(text.fallbackChipName);
  const actions = useAppActions(dispatch, latest);

  useNativeSubscriptions(dispatch, actions.openPaths);
  // The queue as the back end kept it; once, at start, after the subscriptions are in place.
  useEffect(() => {
    void actions.loadQueue(loadStartupChoice());
  }, [actions]);
  useQueueLengths(state.queue, dispatch);
  const dialogShown = useCallback(() => isDialogShown(latest()), [latest]);
  useKeyboardShortcuts(actions, dialogShown);

  // Made anew only when the queue changes, so that the sidebar keeps its last render otherwise.
  const queuePanel = useMemo(() => <QueuePanel queue={state.queue} revealLabel={text.revealButton} actions={actions} />, [state.queue, text, actions]);

  const activePreset = presetById(state.activePresetId);
  // Both advisories are about the low-res preset: each says how long it takes here.
  const runnerSpeed = useRunnerSpeed(state.advisory.isOpen ? LOW_RES_PRESET_ID : null);
  const targetFps = effectiveTargetFps(state.activePresetId, state.settings.fpsTarget, state.video);

  return (
    <div className="app-root drag-region" onMouseDown={onWorkspaceDragPress}>
      <PresetSidebar activePresetId={state.activePresetId} onSelectPreset={actions.selectPreset}>
        {queuePanel}
      </PresetSidebar>
      <Workspace
        video={state.video}
        previewMedia={state.previewMedia}
        settings={state.settings}
        activePresetId={state.activePresetId}
        targetFps={targetFps}
        sliderPos={state.sliderPos}
        currentTime={state.currentTime}
        isPlaying={state.isPlaying}
        runningRender={runningKind(state.render)}
        queueRendering={queueIsRendering(state.queue.record)}
        completedPath={state.completedPath}
        exportDir={state.exportDir}
        chipName={state.chipName}
        text={text}
        actions={actions}
      />
      <ProgressDialog
        status={state.render}
        progress={state.progress}
        notices={state.renderNotices}
        completedPath={state.completedPath}
        activePreset={activePreset}
        chipName={state.chipName}
        revealLabel={text.revealButton}
        onCancel={actions.cancelRender}
        onOpenFinder={actions.showInFinder}
        onClose={actions.closeDialog}
        onCompareResult={actions.compareFinishedRender}
      />
      <AdvisoryDialog
        advisory={state.advisory}
        video={state.video}
        renderTime={advisoryRenderTime(runnerSpeed, state.video)}
        onConfirm={actions.confirmAdvisory} onDismiss={actions.dismissAdvisory} />
      <QueueStartupDialog queue={state.queue} onAnswer={actions.answerStartupPrompt} />
      <NoticeDialog notice={state.notice} revealLabel={text.revealButton} onClose={actions.closeNotice} />
      <TooltipLayer />
    </div>
  );
}
