import { ArrowRight, FolderOpen, ListPlus, RotateCcw, Sparkles, X, Zap } from "lucide-react";
import type { RenderKind } from "../../app/renderStatus";
import type { VideoRecord } from "../../app/records";
import type { Settings } from "../../render/renderOptions";
import { formatSpacedSize, oneDecimal } from "../../format/units";
import { exportFolderLabel } from "../export/exportDirStorage";
import { QUEUE_RENDERING_TEXT } from "../queue/queueWords";

interface SourceFooterProps {
  video: VideoRecord;
  settings: Settings;
  isSmoothing: boolean;
  targetFps: number;
  exportDir: string | null;
  runningRender: RenderKind | null;
  /** An item of the queue renders: the whole-video render waits, and says why. */
  queueRendering: boolean;
  addToQueueHint: string;
  onChooseExportDir(): void;
  onResetExportDir(): void;
  onRunPreview(): void;
  onStartFullRender(): void;
  onAddToQueue(): void;
}

interface TileProps {
  caption: string;
  value: string;
  valueClass: string;
  minWidth: number;
  /** Left out in a narrow window, where the buttons need its room (the header's scale choice says the same). */
  optional?: boolean;
}

function Tile({ caption, value, valueClass, minWidth, optional }: TileProps) {
  return (
    <div className={optional ? "tile tile--optional" : "tile"} style={{ minWidth }}>
      <span className="tile__caption mono">{caption}</span>
      <span className={`tile__value mono tabular ${valueClass}`}>{value}</span>
    </div>
  );
}

function ExportTile({ exportDir, onChoose, onReset }: { exportDir: string | null; onChoose(): void; onReset(): void }) {
  const title = exportDir ? `Save to: ${exportDir} (Click to change)` : "Save to same folder as input video (Click to change)";
  return (
    <div
      className="tile tile--export"
      role="button"
      tabIndex={0}
      aria-label={title}
      data-tooltip={title}
      data-testid="export-tile"
      style={{ minWidth: 95 }}
      onClick={onChoose}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onChoose();
      }}
    >
      <FolderOpen size={14} className="tile--export__icon" />
      <span className="tile__text">
        <span className="tile__caption mono">Export To</span>
        <span className="tile__value mono tile__value--export">{exportDir ? exportFolderLabel(exportDir) : "Same folder"}</span>
      </span>
      {exportDir && (
        <button
          type="button"
          className="tile__reset"
          data-tooltip="Reset to same folder"
          aria-label="Reset to same folder"
          onClick={(event) => {
            event.stopPropagation();
            onReset();
          }}
        >
          <X size={12} />
        </button>
      )}
    </div>
  );
}

export function SourceFooter(props: SourceFooterProps) {
  const { video, settings, isSmoothing, targetFps, runningRender } = props;
  const factor = isSmoothing ? 1 : settings.scaleFactor;
  const busy = runningRender !== null;
  const isProcessingPreview = runningRender === "preview";
  const isUpscaling = runningRender === "full";
  const startLabel = isSmoothing ? `Start Smoothing (${Math.round(targetFps)} FPS)` : `Start Upscale (${settings.scaleFactor}\u00d7)`;

  return (
    <>
      <div className="tiles">
        <Tile
          caption="Target Output"
          value={video.factsKnown ? formatSpacedSize(video.width * factor, video.height * factor) : "Unknown"}
          valueClass="tile__value--strong"
          minWidth={95}
          optional
        />
        <Tile
          caption="Target FPS"
          value={video.factsKnown || (isSmoothing && settings.fpsTarget !== "2x") ? `${oneDecimal(targetFps)} FPS` : "Unknown"}
          valueClass="tile__value--accent"
          minWidth={95}
        />
        <Tile
          caption={isSmoothing ? "Engine" : "Scale"}
          value={isSmoothing ? "RIFE v4.6" : `${settings.scaleFactor}\u00d7`}
          valueClass="tile__value--strong"
          minWidth={70}
          optional
        />
        <ExportTile exportDir={props.exportDir} onChoose={props.onChooseExportDir} onReset={props.onResetExportDir} />
      </div>
      <div className="footer__actions">
        <button type="button" className="neutral-button preview-button" data-tooltip="Generate 3-second before/after comparison" disabled={busy} onClick={props.onRunPreview}>
          {isProcessingPreview ? <RotateCcw size={14} className="spin preview-button__busy-icon" /> : <Sparkles size={14} className="preview-button__icon" />}
          {isProcessingPreview ? "Generating..." : "3s Quick Preview"}
        </button>
        <button type="button" className="neutral-button queue-add-button" data-tooltip={props.addToQueueHint} aria-label="Add to Queue" onClick={props.onAddToQueue}>
          <ListPlus size={14} />
          <span className="queue-add-button__label">Add to Queue</span>
        </button>
        {/* A disabled button takes no pointer: its wrapper says why it waits. */}
        <span className="start-button__wrap" data-tooltip={props.queueRendering ? QUEUE_RENDERING_TEXT : undefined}>
          <button type="button" className="primary-button start-button" disabled={busy || props.queueRendering} onClick={props.onStartFullRender}>
            {isUpscaling ? (
              <>
                <RotateCcw size={14} className="spin" />
                {isSmoothing ? "Smoothing..." : "Upscaling..."}
              </>
            ) : (
              <>
                <Zap size={14} fill="currentColor" />
                {startLabel}
                <ArrowRight size={14} />
              </>
            )}
          </button>
        </span>
      </div>
    </>
  );
}
