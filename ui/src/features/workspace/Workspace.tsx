import { memo } from "react";
import { objectKey } from "../../app/objectKey";
import type { PlatformText } from "../../app/platformText";
import type { RenderKind } from "../../app/renderStatus";
import type { PreviewMedia, VideoRecord } from "../../app/records";
import type { Settings } from "../../render/renderOptions";
import type { AppActions } from "../../app/useAppActions";
import { ComparisonView } from "../comparison/ComparisonView";
import { presetById, type PresetId } from "../presets/presets";
import { PreviewBusyOverlay } from "../progress/PreviewBusyOverlay";
import { SourceView } from "../source/SourceView";
import { EmptyDropZone } from "./EmptyDropZone";
import "./Workspace.css";

export interface WorkspaceProps {
  video: VideoRecord | null;
  previewMedia: PreviewMedia | null;
  settings: Settings;
  activePresetId: PresetId;
  targetFps: number;
  sliderPos: number;
  currentTime: number;
  isPlaying: boolean;
  /** The render that is running, if any. */
  runningRender: RenderKind | null;
  /** An item of the queue renders: a whole-video render waits (previews do not). */
  queueRendering: boolean;
  completedPath: string | null;
  exportDir: string | null;
  chipName: string;
  text: PlatformText;
  actions: AppActions;
}

/** The right-hand panel: the empty drop zone, the source view, or the comparison of a pair. */
export const Workspace = memo(function Workspace(props: WorkspaceProps) {
  const { video, previewMedia, settings, targetFps, actions, text } = props;

  if (!video) {
    return (
      <main className="workspace workspace--empty" tabIndex={-1} data-focus-home>
        <EmptyDropZone browseHint={text.browseHint} onBrowse={actions.openVideoDialog} onLoadSample={actions.loadSample} onDropFiles={actions.loadPageFiles} />
      </main>
    );
  }

  const isSmoothing = presetById(props.activePresetId).interpolates;
  const busyOverlay = props.runningRender === "preview" ? <PreviewBusyOverlay title={text.previewBusyTitle(props.chipName)} detail={text.previewBusyDetail} /> : null;

  return (
    <main className="workspace" tabIndex={-1} data-focus-home>
      {previewMedia ? (
        <ComparisonView
          key={objectKey(previewMedia)}
          media={previewMedia}
          video={video}
          settings={settings}
          isSmoothing={isSmoothing}
          targetFps={targetFps}
          sliderPos={props.sliderPos}
          currentTime={props.currentTime}
          isPlaying={props.isPlaying}
          completedPath={props.completedPath}
          isBusy={props.runningRender !== null}
          queueRendering={props.queueRendering}
          revealLabel={text.revealButton}
          addToQueueHint={text.addToQueueHint}
          busyOverlay={busyOverlay}
          actions={actions}
        />
      ) : (
        <SourceView
          video={video}
          settings={settings}
          isSmoothing={isSmoothing}
          targetFps={targetFps}
          currentTime={props.currentTime}
          isPlaying={props.isPlaying}
          exportDir={props.exportDir}
          runningRender={props.runningRender}
          queueRendering={props.queueRendering}
          addToQueueHint={text.addToQueueHint}
          busyOverlay={busyOverlay}
          actions={actions}
        />
      )}
    </main>
  );
});
