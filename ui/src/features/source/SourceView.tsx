import type { ReactNode } from "react";
import { objectKey } from "../../app/objectKey";
import type { RenderKind } from "../../app/renderStatus";
import type { VideoRecord } from "../../app/records";
import type { Settings } from "../../render/renderOptions";
import type { AppActions } from "../../app/useAppActions";
import { WorkspaceBands } from "../workspace/WorkspaceBands";
import { SourceFooter } from "./SourceFooter";
import { SourceHeader } from "./SourceHeader";
import { SourcePlayer } from "./SourcePlayer";
import "./SourceView.css";

interface SourceViewProps {
  video: VideoRecord;
  settings: Settings;
  isSmoothing: boolean;
  targetFps: number;
  currentTime: number;
  isPlaying: boolean;
  exportDir: string | null;
  runningRender: RenderKind | null;
  queueRendering: boolean;
  addToQueueHint: string;
  busyOverlay: ReactNode;
  actions: AppActions;
}

/** The workspace in source mode: file facts and settings, the source player, target tiles and the start buttons. */
export function SourceView({ video, settings, isSmoothing, targetFps, actions, ...props }: SourceViewProps) {
  return (
    <WorkspaceBands
      header={<SourceHeader video={video} settings={settings} isSmoothing={isSmoothing} onChangeSettings={actions.changeSettings} onRemove={actions.removeVideo} />}
      footer={
        <SourceFooter
          video={video}
          settings={settings}
          isSmoothing={isSmoothing}
          targetFps={targetFps}
          exportDir={props.exportDir}
          runningRender={props.runningRender}
          queueRendering={props.queueRendering}
          addToQueueHint={props.addToQueueHint}
          onChooseExportDir={actions.chooseExportDir}
          onResetExportDir={actions.resetExportDir}
          onRunPreview={actions.runPreview}
          onStartFullRender={actions.startFullRender}
          onAddToQueue={actions.addToQueue}
        />
      }
    >
      {/* Each loaded video gets a player of its own, so nothing of the previous one (its resume position) carries over. */}
      <SourcePlayer
        key={objectKey(video)}
        srcUrl={video.srcUrl}
        duration={video.factsKnown ? video.duration : null}
        isPlaying={props.isPlaying}
        currentTime={props.currentTime}
        onTogglePlay={actions.togglePlay}
        onPlayRefused={() => actions.setPlaying(false)}
        onSeek={actions.seek}
      />
      {props.busyOverlay}
    </WorkspaceBands>
  );
}
