import { ArrowRight, FolderOpen, ListPlus, Sparkles, Zap } from "lucide-react";
import { QUEUE_RENDERING_TEXT } from "../queue/queueWords";
import { formatSize, oneDecimal } from "../../format/units";
import type { PreviewMedia } from "../../app/records";
import type { Settings } from "../../render/renderOptions";

interface ComparisonFooterProps {
  media: PreviewMedia;
  source: { width: number; height: number; fps: number };
  isSmoothing: boolean;
  targetFps: number;
  settings: Settings;
  completedPath: string | null;
  isBusy: boolean;
  queueRendering: boolean;
  revealLabel: string;
  addToQueueHint: string;
  onReveal(path: string): void;
  onUpscaleFurther(): void;
  onStartFullRender(): void;
  onAddToQueue(): void;
}

export function ComparisonFooter(props: ComparisonFooterProps) {
  const { media, source, isSmoothing, targetFps, settings, completedPath } = props;
  const change = isSmoothing
    ? `${oneDecimal(source.fps)} FPS \u2794 ${oneDecimal(targetFps)} FPS (${formatSize(source.width, source.height)})`
    : `${formatSize(source.width, source.height)} \u2794 ${formatSize(media.outputWidth, media.outputHeight)}`;
  const startLabel = isSmoothing ? `Start Smoothing (${Math.round(targetFps)} FPS)` : `Start Full Upscale (${settings.scaleFactor}\u00d7)`;

  return (
    <>
      <div className="result-chip mono">
        <Sparkles size={14} className="result-chip__icon" />
        <span className="result-chip__kind">{completedPath ? "Full Video AI Restored" : "3s Quick Preview"}</span>
        <span className="result-chip__dot">{"\u2022"}</span>
        <span className="result-chip__change">{change}</span>
      </div>
      <div className="footer__actions">
        {completedPath ? (
          <>
            <button type="button" className="neutral-button" onClick={() => props.onReveal(completedPath)}>
              <FolderOpen size={14} />
              {props.revealLabel}
            </button>
            <button
              type="button"
              className="primary-button start-button start-button--further"
              data-tooltip="Load this upscaled video into workspace to upscale further or apply more presets"
              onClick={props.onUpscaleFurther}
            >
              <Zap size={14} fill="currentColor" />
              Upscale This Video Further
              <ArrowRight size={14} />
            </button>
          </>
        ) : (
          <>
            <button type="button" className="neutral-button queue-add-button" data-tooltip={props.addToQueueHint} aria-label="Add to Queue" onClick={props.onAddToQueue}>
              <ListPlus size={14} />
              <span className="queue-add-button__label">Add to Queue</span>
            </button>
            <span className="start-button__wrap" data-tooltip={props.queueRendering ? QUEUE_RENDERING_TEXT : undefined}>
              <button type="button" className="primary-button start-button" disabled={props.isBusy || props.queueRendering} onClick={props.onStartFullRender}>
                <Zap size={14} fill="currentColor" />
                {startLabel}
                <ArrowRight size={14} />
              </button>
            </span>
          </>
        )}
      </div>
    </>
  );
}
