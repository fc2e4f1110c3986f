import { memo } from "react";
import { CircleAlert, CircleCheck, FolderOpen, Info, Sparkles, X } from "lucide-react";
import type { RenderProgress } from "../../bridge/records";
import { CopyPathButton } from "../../components/CopyPathButton";
import { DialogLayer } from "../../components/DialogLayer";
import { PathText } from "../../components/PathText";
import { Spinner } from "../../components/Spinner";
import type { Preset } from "../presets/presets";
import type { RenderStatus } from "../../app/renderStatus";
import { dialogTitle, etaText, framesText, shownPercent, speedText, stageText } from "./progressDisplay";
import "./ProgressDialog.css";

export interface ProgressDialogProps {
  /** Shown in every phase but idle. */
  status: RenderStatus;
  progress: RenderProgress | null;
  /** What the render told besides its progress ("Film detected: …"). */
  notices: string[];
  completedPath: string | null;
  activePreset: Preset | null;
  chipName: string;
  revealLabel: string;
  onCancel(): void;
  onOpenFinder(path: string): void;
  onClose(): void;
  onCompareResult(): void;
}

function StatusBadge({ status }: { status: RenderStatus }) {
  if (status.phase === "done") {
    return (
      <span className="status-badge status-badge--done">
        <CircleCheck size={18} />
      </span>
    );
  }
  if (status.phase === "failed") {
    return (
      <span className="status-badge status-badge--failed">
        <CircleAlert size={18} />
      </span>
    );
  }
  return (
    <span className="status-badge status-badge--running">
      <Spinner size={16} />
    </span>
  );
}

function RunningSection({ progress, onCancel }: { progress: RenderProgress | null; onCancel(): void }) {
  const percent = shownPercent(progress);
  const tiles = [
    { caption: "Frames", value: framesText(progress) },
    { caption: "Speed", value: speedText(progress) },
    { caption: "ETA", value: etaText(progress) },
  ];
  return (
    <div className="progress-running">
      <div className="progress-stage mono">
        <span className="progress-stage__text">{stageText(progress)}</span>
        <span className="progress-stage__percent tabular">{Math.round(percent)}%</span>
      </div>
      <div className="progress-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div className="progress-bar__fill" data-testid="progress-fill" style={{ width: `${percent}%` }} />
      </div>
      <div className="progress-tiles">
        {tiles.map((tile) => (
          <div key={tile.caption} className="progress-tile">
            <span className="progress-tile__caption mono">{tile.caption}</span>
            <span className="progress-tile__value mono tabular">{tile.value}</span>
          </div>
        ))}
      </div>
      <div className="progress-actions">
        <button type="button" className="cancel-button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}

function RenderNotices({ notices }: { notices: string[] }) {
  if (notices.length === 0) return null;
  return (
    <ul className="progress-notices" aria-label="Notes on this render">
      {notices.map((text) => (
        <li key={text} className="progress-notices__item">
          <Info size={13} aria-hidden="true" />
          <span>{text}</span>
        </li>
      ))}
    </ul>
  );
}

function DoneSection({ path, revealLabel, onOpenFinder, onCompare }: { path: string; revealLabel: string; onOpenFinder(path: string): void; onCompare(): void }) {
  return (
    <>
      <div className="saved-box">
        <span className="saved-box__head">
          <span className="saved-box__caption mono">Saved to</span>
          <CopyPathButton path={path} className="copy-chip" />
        </span>
        <PathText path={path} className="saved-box__path mono" />
      </div>
      <div className="done-actions">
        <button type="button" className="reveal-button" onClick={() => onOpenFinder(path)}>
          <FolderOpen size={14} />
          {revealLabel}
        </button>
        <button type="button" className="primary-button compare-button" data-autofocus onClick={onCompare}>
          <Sparkles size={14} fill="currentColor" />
          Compare Before &amp; After
        </button>
      </div>
    </>
  );
}

export const ProgressDialog = memo(function ProgressDialog(props: ProgressDialogProps) {
  const { status } = props;
  if (status.phase === "idle") return null;
  const subtitle =
    status.phase === "done"
      ? "Ready to compare Before & After"
      : status.phase === "failed"
        ? status.error
        : props.activePreset
          ? `${props.activePreset.title} \u2022 ${props.chipName}`
          : props.chipName;

  return (
    <DialogLayer labelledBy="progress-dialog-title" focusKey={status.phase}>
      <div className="dialog-header">
        <StatusBadge status={status} />
        <div className="dialog-header__text">
          <h2 id="progress-dialog-title" className="dialog-title">
            {dialogTitle(status)}
          </h2>
          <div className="dialog-subtitle mono">{subtitle}</div>
        </div>
        {status.phase !== "running" && (
          <button
            type="button"
            className="dialog-close"
            aria-label="Close dialog"
            onClick={status.phase === "done" ? props.onCompareResult : props.onClose}
          >
            <X size={16} />
          </button>
        )}
      </div>
      {status.phase !== "failed" && <RenderNotices notices={props.notices} />}
      {status.phase === "running" && <RunningSection progress={props.progress} onCancel={props.onCancel} />}
      {status.phase === "done" && props.completedPath && (
        <DoneSection path={props.completedPath} revealLabel={props.revealLabel} onOpenFinder={props.onOpenFinder} onCompare={props.onCompareResult} />
      )}
      {status.phase === "failed" && (
        <div className="failure-actions">
          <button type="button" className="close-button" data-autofocus onClick={props.onClose}>
            Close
          </button>
        </div>
      )}
    </DialogLayer>
  );
});
