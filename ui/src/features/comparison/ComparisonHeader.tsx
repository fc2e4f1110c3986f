import { Clock, X, ZoomIn } from "lucide-react";
import { SegmentedControl } from "../../components/SegmentedControl";
import { formatTimecode } from "../../format/timecode";
import type { Zoom } from "./comparisonMath";

const ZOOM_OPTIONS: { zoom: Zoom; label: string; title: string }[] = [
  { zoom: 1, label: "1\u00d7 Fit", title: "Fit to view (100%)" },
  { zoom: 2, label: "2\u00d7", title: "Zoom in (200%)" },
  { zoom: 4, label: "4\u00d7", title: "Pixel peep (400%)" },
];

interface ComparisonHeaderProps {
  duration: number;
  zoom: Zoom;
  onZoom(zoom: Zoom): void;
  onExit(): void;
}

export function ComparisonHeader({ duration, zoom, onZoom, onExit }: ComparisonHeaderProps) {
  return (
    <>
      <div className="header__group header__group--compare">
        <span className="compare-tag">Before / After Comparison</span>
        <span className="chip">
          <Clock size={12} />
          Duration {formatTimecode(duration)}
        </span>
      </div>
      <div className="header__group header__group--compare">
        <SegmentedControl
          label="Zoom"
          leading={
            <span className="zoom-caption mono">
              <ZoomIn size={12} />
              Zoom
            </span>
          }
          options={ZOOM_OPTIONS.map((option) => ({
            key: String(option.zoom),
            label: option.label,
            title: option.title,
            selected: option.zoom === zoom,
            onSelect: () => onZoom(option.zoom),
          }))}
        />
        <button type="button" className="exit-button" onClick={onExit}>
          <X size={14} />
          Exit Comparison
        </button>
      </div>
    </>
  );
}
