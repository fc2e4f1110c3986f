import { Spinner } from "../../components/Spinner";
import "./ProgressDialog.css";

interface PreviewBusyOverlayProps {
  title: string;
  detail: string;
}

/** Covers the video area while a preview renders; seen through the progress dialog's dimmed layer. */
export function PreviewBusyOverlay({ title, detail }: PreviewBusyOverlayProps) {
  return (
    <div className="busy-overlay" data-testid="preview-busy-overlay" onClick={(event) => event.stopPropagation()}>
      <Spinner size={28} />
      <p className="busy-overlay__title">{title}</p>
      <p className="busy-overlay__detail mono">{detail}</p>
    </div>
  );
}
