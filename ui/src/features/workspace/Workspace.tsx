import { memo, useCallback, useState } from "react";
import type { AppActions } from "../../app/useAppActions";
import type { PreviewMedia, VideoRecord } from "../../app/records";
import type { Settings } from "../../app/settings";
import type { PlatformText } from "../../app/platformText";
import type { PresetId } from "../presets/presets";
import { ComparisonFooter } from "../comparison/ComparisonFooter";
import { ComparisonHeader } from "../comparison/ComparisonHeader";
import { ComparisonStage } from "../comparison/ComparisonStage";
import { ORIGIN, comparisonLength, type Point, type Zoom } from "../comparison/comparisonMath";
import { PreviewBusyOverlay } from "../progress/PreviewBusyOverlay";
import { SourceFooter } from "../source/SourceFooter";
import { SourceHeader } from "../source/SourceHeader";
import { SourcePlayer } from "../source/SourcePlayer";
import { onWorkspaceDragPress } from "../window/windowDrag";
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
  isProcessingPreview: boolean;
  isUpscaling: boolean;
  completedPath: string | null;
  exportDir: string | null;
  chipName: string;
  text: PlatformText;
  actions: AppActions;
}

export const Workspace = memo(function Workspace(props: WorkspaceProps) {
  const { video, previewMedia, settings, activePresetId, targetFps, actions, text } = props;
  const [zoom, setZoom] = useState<Zoom>(1);
  const [pan, setPan] = useState<Point>(ORIGIN);
  const [compareTime, setCompareTime] = useState(0);
  const [shownMedia, setShownMedia] = useState(previewMedia);

  // Every new pair (or re-entering the comparison) starts unzoomed and centred.
  if (shownMedia !== previewMedia) {
    setShownMedia(previewMedia);
    setZoom(1);
    setPan(ORIGIN);
  }

  const chooseZoom = useCallback((next: Zoom) => {
    setZoom(next);
    if (next === 1) setPan(ORIGIN);
  }, []);

  if (!video) {
    return (
      <main className="workspace workspace--empty">
        <EmptyDropZone browseHint={text.browseHint} onBrowse={actions.openVideoDialog} onLoadSample={actions.loadSample} onDropFile={actions.loadPageFile} />
      </main>
    );
  }

  const isSmoothing = activePresetId === "fps60";
  const busy = props.isProcessingPreview || props.isUpscaling;
  const length = previewMedia ? comparisonLength(previewMedia.isFullVideo, video.duration, previewMedia.duration) : 0;

  return (
    <main className="workspace">
      <header className="workspace__header drag-region" onMouseDown={onWorkspaceDragPress}>
        {previewMedia ? (
          <ComparisonHeader
            duration={previewMedia.isFullVideo ? video.duration : previewMedia.duration || 3}
            zoom={zoom}
            onZoom={chooseZoom}
            onExit={actions.exitComparison}
          />
        ) : (
          <SourceHeader video={video} settings={settings} isSmoothing={isSmoothing} onChangeSettings={actions.changeSettings} onRemove={actions.removeVideo} />
        )}
      </header>

      <section className="workspace__video" data-no-window-drag>
        {previewMedia ? (
          <ComparisonStage
            media={previewMedia}
            source={video}
            isSmoothing={isSmoothing}
            targetFps={targetFps}
            sliderPos={props.sliderPos}
            isPlaying={props.isPlaying}
            currentTime={props.currentTime}
            zoom={zoom}
            pan={pan}
            compareTime={compareTime}
            length={length}
            setPan={setPan}
            setCompareTime={setCompareTime}
            setSliderPos={actions.setSliderPos}
            togglePlay={actions.togglePlay}
            seek={actions.seek}
          />
        ) : (
          <SourcePlayer
            srcUrl={video.srcUrl}
            duration={video.duration}
            isPlaying={props.isPlaying}
            currentTime={props.currentTime}
            onTogglePlay={actions.togglePlay}
            onSeek={actions.seek}
          />
        )}
        {props.isProcessingPreview && <PreviewBusyOverlay title={text.previewBusyTitle(props.chipName)} detail={text.previewBusyDetail} />}
      </section>

      <footer className={`workspace__footer${previewMedia ? " workspace__footer--compare" : ""}`}>
        {previewMedia ? (
          <ComparisonFooter
            media={previewMedia}
            source={video}
            isSmoothing={isSmoothing}
            targetFps={targetFps}
            settings={settings}
            completedPath={props.completedPath}
            isBusy={busy}
            revealLabel={text.revealButton}
            onReveal={actions.showInFinder}
            onUpscaleFurther={actions.upscaleResultFurther}
            onStartFullRender={actions.startFullRender}
          />
        ) : (
          <SourceFooter
            video={video}
            settings={settings}
            isSmoothing={isSmoothing}
            targetFps={targetFps}
            exportDir={props.exportDir}
            isProcessingPreview={props.isProcessingPreview}
            isUpscaling={props.isUpscaling}
            onChooseExportDir={actions.chooseExportDir}
            onResetExportDir={actions.resetExportDir}
            onRunPreview={actions.runPreview}
            onStartFullRender={actions.startFullRender}
          />
        )}
      </footer>
    </main>
  );
});
