import type { ReactNode } from "react";

export interface SegmentOption {
  key: string;
  label: string;
  title: string;
  selected: boolean;
  onSelect(): void;
}

interface SegmentedControlProps {
  options: SegmentOption[];
  /** Shown before the options, e.g. a caption. */
  leading?: ReactNode;
  label: string;
}

export function SegmentedControl({ options, leading, label }: SegmentedControlProps) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      {leading}
      {options.map((option) => (
        <button
          key={option.key}
          type="button"
          className={`segmented__option${option.selected ? " segmented__option--selected" : ""}`}
          aria-pressed={option.selected}
          data-tooltip={option.title}
          onClick={option.onSelect}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
