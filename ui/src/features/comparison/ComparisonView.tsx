import { useCallback, useState, type ReactNode } from "react";
import type { PreviewMedia, VideoRecord } from "../../app/records";
import type { Settings } from "../../render/renderOptions";
import type { AppActions } from "../../app/useAppActions";
import { WorkspaceBands } from "../workspace/WorkspaceBands";
import { ComparisonFooter } from "./ComparisonFooter";
import { ComparisonHeader } from "./ComparisonHeader";
import { ComparisonStage } from "./ComparisonStage";
import { ORIGIN, comparisonLength, type Point, type Zoom } from "./comparisonMath";
import "./ComparisonView.css";

interface ComparisonViewProps {
  media: PreviewMedia;
  video: VideoRecord;
  settings: Settings;
  isSmoothing: boolean;
  targetFps: number;
  sliderPos: number;
  currentTime: number;
  isPlaying: boolean;
  completedPath: string | null;
  isBusy: boolean;
  queueRendering: boolean;
  revealLabel: string;
  addToQueueHint: string;
  busyOverlay: ReactNode;
  actions: AppActions;
}

/**
 * The workspace in comparison mode. Zoom, pan and the comparison's playhead belong to one pair:
 * the workspace keys this view by the pair, so a new pair starts unzoomed and centred.
 */
export function ComparisonView({ media, video, isSmoothing, targetFps, actions, ...props }: ComparisonViewProps) {
  const [zoom, setZoom] = useState<Zoom>(1);
  const [pan, setPan] = useState<Point>(ORIGIN);
  const [compareTime, setCompareTime] = useState(0);

  const chooseZoom = useCallback((next: Zoom) => {
    setZoom(next);
    if (next === 1) setPan(ORIGIN);
  }, []);

  const length = comparisonLength(media.isFullVideo, video.duration, media.duration);

  return (
    <WorkspaceBands
      header={<ComparisonHeader duration={media.isFullVideo ? video.duration : media.duration || 3} zoom={zoom} onZoom={chooseZoom} onExit={actions.exitComparison} />}
      footerClassName="workspace__footer--compare"
      footer={
        <ComparisonFooter
          media={media}
          source={video}
          isSmoothing={isSmoothing}
          targetFps={targetFps}
          settings={props.settings}
          completedPath={props.completedPath}
          isBusy={props.isBusy}
          queueRendering={props.queueRendering}
          revealLabel={props.revealLabel}
          addToQueueHint={props.addToQueueHint}
          onReveal={actions.showInFinder}
          onUpscaleFurther={actions.upscaleResultFurther}
          onStartFullRender={actions.startFullRender}
          onAddToQueue={actions.addToQueue}
        />
      }
    >
      <ComparisonStage
        media={media}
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
        setPlaying={actions.setPlaying}
        seek={actions.seek}
      />
      {props.busyOverlay}
    </WorkspaceBands>
  );
}
