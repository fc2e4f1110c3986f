import { useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { Sparkles } from "lucide-react";
import type { PreviewMedia } from "../../app/records";
import { formatFps, formatSize, oneDecimal } from "../../format/units";
import { ControlBar } from "../../components/ControlBar";
import { Spinner } from "../../components/Spinner";
import { dividerPercent, enhancedClipPath, zoomTransform, type Point, type Zoom } from "./comparisonMath";
import { usePairSync } from "./usePlayerSync";

export interface ComparisonStageProps {
  media: PreviewMedia;
  source: { width: number; height: number; fps: number; duration: number };
  isSmoothing: boolean;
  targetFps: number;
  sliderPos: number;
  isPlaying: boolean;
  currentTime: number;
  zoom: Zoom;
  pan: Point;
  compareTime: number;
  length: number;
  setPan(pan: Point): void;
  setCompareTime(seconds: number): void;
  setSliderPos(percent: number): void;
  togglePlay(): void;
  setPlaying(playing: boolean): void;
  seek(seconds: number): void;
}

/** Follows the pointer on the window until the button is released, so a drag may leave the stage. */
function trackPointer(onMove: (event: MouseEvent) => void, onEnd: () => void): void {
  const up = () => {
    window.removeEventListener("mousemove", onMove);
    window.removeEventListener("mouseup", up);
    onEnd();
  };
  window.addEventListener("mousemove", onMove);
  window.addEventListener("mouseup", up);
}

export function ComparisonStage(props: ComparisonStageProps) {
  const { media, source, isSmoothing, targetFps, sliderPos, isPlaying, currentTime, zoom, pan, compareTime, length } = props;
  const stageRef = useRef<HTMLDivElement>(null);
  const originalRef = useRef<HTMLVideoElement>(null);
  const enhancedRef = useRef<HTMLVideoElement>(null);
  const [isPanning, setIsPanning] = useState(false);

  const pair = usePairSync({
    originalRef,
    enhancedRef,
    media,
    isPlaying,
    currentTime,
    length,
    setCompareTime: props.setCompareTime,
    seek: props.seek,
    onRefused: () => props.setPlaying(false),
  });

  const startDividerDrag = (event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const moveDivider = (e: MouseEvent) => {
      const stage = stageRef.current;
      if (!stage) return;
      const rect = stage.getBoundingClientRect();
      const percent = dividerPercent(e.clientX, rect.left, rect.width);
      if (percent !== null) props.setSliderPos(percent);
    };
    trackPointer(moveDivider, () => {});
  };

  const startPan = (event: ReactMouseEvent) => {
    if (zoom <= 1 || event.button !== 0) return;
    const grab = { x: event.clientX - pan.x, y: event.clientY - pan.y };
    setIsPanning(true);
    trackPointer(
      (e) => props.setPan({ x: e.clientX - grab.x, y: e.clientY - grab.y }),
      () => setIsPanning(false),
    );
  };

  const seekPair = (seconds: number) => {
    props.setCompareTime(seconds);
    if (media.isFullVideo) props.seek(seconds);
    pair.seekPair(seconds);
  };

  const transform = zoomTransform(zoom, pan);
  const cursor = zoom > 1 ? (isPanning ? "grabbing" : "grab") : "default";
  const originalLabel = isSmoothing ? `Original (${formatFps(source.fps)})` : `Original (${formatSize(source.width, source.height)})`;
  const enhancedLabel = isSmoothing
    ? `AI Smooth (${oneDecimal(targetFps)} FPS)`
    : `AI Restored (${formatSize(media.outputWidth, media.outputHeight)})`;

  return (
    <>
      <div ref={stageRef} className="stage" data-testid="comparison-stage" data-pair-status={pair.status} style={{ cursor }} onMouseDown={startPan}>
        <div className="stage__layer">
          <div className="stage__zoom" style={{ transform }}>
            <video ref={originalRef} className="stage__video" src={media.originalUrl} muted preload="auto" playsInline data-testid="original-player" />
          </div>
        </div>
        <div className="stage__layer" style={{ clipPath: enhancedClipPath(sliderPos) }} data-testid="enhanced-layer">
          <div className="stage__zoom" style={{ transform }}>
            <video ref={enhancedRef} className="stage__video" src={media.enhancedUrl} muted preload="auto" playsInline data-testid="enhanced-player" />
          </div>
        </div>
        {pair.status === "buffering" && (
          <div className="stage__buffering mono" data-testid="pair-buffering" role="status">
            <Spinner size={12} />
            Buffering
          </div>
        )}
        <div className="divider" style={{ left: `${sliderPos}%` }}>
          <div className="divider__handle" data-testid="divider-handle" onMouseDown={startDividerDrag}>
            ↔
          </div>
        </div>
        <span className="stage__label stage__label--original mono">{originalLabel}</span>
        <span className="stage__label stage__label--enhanced mono">
          <Sparkles size={12} />
          {enhancedLabel}
        </span>
      </div>
      <ControlBar
        isPlaying={pair.status !== "paused"}
        onTogglePlay={props.togglePlay}
        position={compareTime}
        max={length}
        step={0.02}
        shownLength={media.isFullVideo ? source.duration : length}
        onSeek={seekPair}
      />
    </>
  );
}
