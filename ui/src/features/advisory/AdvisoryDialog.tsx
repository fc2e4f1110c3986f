import { memo, type ReactNode } from "react";
import { Check, Clock, Sparkles, TriangleAlert, X } from "lucide-react";
import { DialogLayer } from "../../components/DialogLayer";
import { formatSize } from "../../format/units";
import type { Advisory, AdvisoryType } from "./advisoryRules";
import "./AdvisoryDialog.css";

export interface AdvisoryDialogProps {
  advisory: Advisory;
  video: { width: number; height: number } | null;
  /** How long a minute of the video takes to restore here (or that it is being measured). */
  renderTime: string | null;
  onConfirm(): void;
  onDismiss(): void;
}

interface AdvisoryContent {
  tone: "info" | "warning";
  title: string;
  subtitle: string;
  first: ReactNode;
  second: ReactNode;
  dismiss: string;
  confirm: string;
}

function advisoryContent(type: AdvisoryType, width: number, height: number): AdvisoryContent {
  if (type === "hd_video_on_lowres") {
    const size = formatSize(width, height);
    return {
      tone: "info",
      title: "HD Video Detected",
      subtitle: `${size} Resolution`,
      first: (
        <>
          This video already has high resolution (<span className="advisory-strong mono">{size}</span>).
        </>
      ),
      second: (
        <>
          The <span className="advisory-accent">Old Phone / Low-Res</span> preset is designed for heavily degraded 240p–480p clips with severe block
          compression. For clean HD content, the default <span className="advisory-plain">VHS &amp; Home Video</span> mode provides much faster
          rendering and more natural texture enhancement.
        </>
      ),
      dismiss: "Keep Old Phone / Low-Res",
      confirm: "Switch to VHS (Recommended)",
    };
  }
  return {
    tone: "warning",
    title: "4\u00d7 Upscale on Low-Res Source",
    subtitle: "Quality Advisory",
    first: (
      <>
        Upscaling heavily compressed low-res video (240p–360p) by <span className="advisory-emphasis">4×</span> multiplies the pixel canvas by 16×.
      </>
    ),
    second: (
      <>
        Due to the lack of fine source data, 4× may produce slight watercolor smoothing or AI-hallucinated lines. We recommend{" "}
        <span className="advisory-accent">2× scaling</span> for the sharpest, most authentic restoration.
      </>
    ),
    dismiss: "Proceed with 4\u00d7",
    confirm: "Switch to 2\u00d7 (Recommended)",
  };
}

export const AdvisoryDialog = memo(function AdvisoryDialog({ advisory, video, renderTime, onConfirm, onDismiss }: AdvisoryDialogProps) {
  if (!advisory.isOpen || !advisory.type) return null;
  const content = advisoryContent(advisory.type, video?.width || 1280, video?.height || 720);
  return (
    <DialogLayer labelledBy="advisory-title">
      <div className="dialog-header">
        <span className={`advisory-icon advisory-icon--${content.tone}`}>
          {content.tone === "info" ? <Sparkles size={18} /> : <TriangleAlert size={18} />}
        </span>
        <div className="dialog-header__text">
          <h2 id="advisory-title" className="dialog-title">
            {content.title}
          </h2>
          <div className="dialog-subtitle mono">{content.subtitle}</div>
        </div>
        <button type="button" className="dialog-close" aria-label="Close dialog" onClick={onDismiss}>
          <X size={16} />
        </button>
      </div>
      <div className="advisory-body">
        <p>{content.first}</p>
        <p className="advisory-body__second">{content.second}</p>
        {renderTime && (
          <p className="advisory-body__time" data-testid="advisory-render-time" aria-live="polite">
            <Clock size={12} />
            {renderTime}
          </p>
        )}
      </div>
      <div className="advisory-actions">
        <button type="button" className="advisory-dismiss" onClick={onDismiss}>
          {content.dismiss}
        </button>
        <button type="button" className="primary-button advisory-confirm" data-autofocus onClick={onConfirm}>
          <Check size={14} />
          {content.confirm}
        </button>
      </div>
    </DialogLayer>
  );
});
