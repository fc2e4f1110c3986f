import { memo } from "react";
import { CircleAlert, FolderX, X } from "lucide-react";
import type { Notice } from "../../app/notice";
import { loadFailureReason, revealFailureReason } from "../../bridge/errors";
import { CopyPathButton } from "../../components/CopyPathButton";
import { DialogLayer } from "../../components/DialogLayer";
import { PathText } from "../../components/PathText";
import "../progress/ProgressDialog.css";
import "./NoticeDialog.css";

export interface NoticeDialogProps {
  notice: Notice | null;
  /** "Show in Folder" or "Show in Finder". */
  revealLabel: string;
  onClose(): void;
}

function LoadFailed({ notice, onClose }: { notice: Extract<Notice, { kind: "load-failed" }>; onClose(): void }) {
  return (
    <>
      <div className="dialog-header">
        <span className="status-badge status-badge--failed">
          <CircleAlert size={18} />
        </span>
        <div className="dialog-header__text">
          <h2 id="notice-title" className="dialog-title">
            Can&rsquo;t Open &ldquo;{notice.name}&rdquo;
          </h2>
          <div className="dialog-subtitle">{loadFailureReason(notice.reason)}</div>
        </div>
        <button type="button" className="dialog-close" aria-label="Close dialog" onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="notice-box">
        <PathText path={notice.path} className="notice-box__path mono" />
        <span className="notice-box__detail mono">{notice.reason}</span>
      </div>
      <div className="notice-actions">
        <button type="button" className="primary-button notice-button" data-autofocus onClick={onClose}>
          OK
        </button>
      </div>
    </>
  );
}

function RevealFailed({ notice, revealLabel, onClose }: { notice: Extract<Notice, { kind: "reveal-failed" }>; revealLabel: string; onClose(): void }) {
  return (
    <>
      <div className="dialog-header">
        <span className="status-badge status-badge--failed">
          <FolderX size={18} />
        </span>
        <div className="dialog-header__text">
          <h2 id="notice-title" className="dialog-title">
            {revealLabel} Did Not Work
          </h2>
          <div className="dialog-subtitle">No file manager showed the file. Copy its path to open it yourself.</div>
        </div>
        <button type="button" className="dialog-close" aria-label="Close dialog" onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="notice-box">
        <PathText path={notice.path} className="notice-box__path mono" />
        <span className="notice-box__detail mono">{revealFailureReason(notice.reason)}</span>
      </div>
      <div className="notice-actions">
        <button type="button" className="neutral-button notice-button" onClick={onClose}>
          Close
        </button>
        <CopyPathButton path={notice.path} className="primary-button notice-button" autoFocus />
      </div>
    </>
  );
}

/** Says what could not be done: a file not loaded, a file not shown. The page stays as it was. */
export const NoticeDialog = memo(function NoticeDialog({ notice, revealLabel, onClose }: NoticeDialogProps) {
  if (!notice) return null;
  return (
    <DialogLayer labelledBy="notice-title" focusKey={notice.kind}>
      {notice.kind === "load-failed" ? <LoadFailed notice={notice} onClose={onClose} /> : <RevealFailed notice={notice} revealLabel={revealLabel} onClose={onClose} />}
    </DialogLayer>
  );
});
