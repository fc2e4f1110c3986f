import type { CSSProperties } from "react";

interface TimelineSliderProps {
  max: number;
  step: number;
  value: number;
  onChange(value: number): void;
}

/** The page's range slider; the played part is painted through --fill where the engine has no native one. */
export function TimelineSlider({ max, step, value, onChange }: TimelineSliderProps) {
  const fill = max > 0 ? Math.min(100, Math.max(0, (value / max) * 100)) : 0;
  return (
    <input
      type="range"
      className="timeline-slider"
      aria-label="Timeline"
      min={0}
      max={max}
      step={step}
      value={value}
      style={{ "--fill": `${fill}%` } as CSSProperties}
      onChange={(event) => onChange(Number(event.currentTarget.value))}
    />
  );
}
