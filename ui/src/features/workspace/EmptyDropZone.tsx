import { useState, type DragEvent } from "react";
import { ArrowRight } from "lucide-react";
import logoIcon from "../../assets/logo-icon-ui.png";
import { onWorkspaceDragPress } from "../window/windowDrag";

interface EmptyDropZoneProps {
  browseHint: string;
  onBrowse(): void;
  onLoadSample(): void;
  /** One file loads; several go to the queue. */
  onDropFiles(files: File[]): void;
}

/**
 * The whole workspace while no video is loaded: click anywhere to browse, drop a file, or try the
 * sample. Its middle is a button of its own, so the keyboard reaches it too.
 */
export function EmptyDropZone({ browseHint, onBrowse, onLoadSample, onDropFiles }: EmptyDropZoneProps) {
  const [isDragOver, setIsDragOver] = useState(false);

  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    setIsDragOver(true);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setIsDragOver(false);
    const files = [...(event.dataTransfer?.files ?? [])];
    if (files.length > 0) onDropFiles(files);
  };

  return (
    <div
      className="drop-zone drag-region"
      data-testid="drop-zone"
      onMouseDown={onWorkspaceDragPress}
      onClick={onBrowse}
      onDragOver={onDragOver}
      onDragLeave={() => setIsDragOver(false)}
      onDrop={onDrop}
    >
      <div className={`drop-zone__box${isDragOver ? " drop-zone__box--over" : ""}`}>
        {/* Its click reaches the zone, which opens the dialog. */}
        <button type="button" className="drop-zone__browse" data-testid="drop-zone-button">
          <span className="drop-zone__logo">
            <img src={logoIcon} alt="" draggable={false} />
          </span>
          <span className="drop-zone__title">Drop video here to restore</span>
          <span className="drop-zone__hint">{browseHint}</span>
        </button>
        <button
          type="button"
          className="sample-button"
          onClick={(event) => {
            event.stopPropagation();
            onLoadSample();
          }}
        >
          Try with sample video
          <ArrowRight size={12} />
        </button>
      </div>
    </div>
  );
}
