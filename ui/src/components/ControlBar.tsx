import { Pause, Play } from "lucide-react";
import { formatTimecode } from "../format/timecode";
import { TimelineSlider } from "./TimelineSlider";

interface ControlBarProps {
  isPlaying: boolean;
  onTogglePlay(): void;
  position: number;
  /** Slider end. */
  max: number;
  step: number;
  /** Length shown after the slash (may differ from the slider end when it is unknown). */
  shownLength: number;
  onSeek(seconds: number): void;
}

/** The floating pill under a player: play/pause, timeline and time. Its clicks stay inside it. */
export function ControlBar({ isPlaying, onTogglePlay, position, max, step, shownLength, onSeek }: ControlBarProps) {
  return (
    <div
      className="control-bar"
      data-no-window-drag
      onClick={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
    >
      <button type="button" className="control-bar__play" data-tooltip={isPlaying ? "Pause (Space)" : "Play (Space)"} aria-label={isPlaying ? "Pause" : "Play"} onClick={onTogglePlay}>
        {isPlaying ? <Pause size={14} fill="currentColor" /> : <Play size={14} fill="currentColor" className="control-bar__play-icon" />}
      </button>
      <TimelineSlider max={max} step={step} value={Math.min(position, max)} onChange={onSeek} />
      <span className="control-bar__time mono tabular">
        {formatTimecode(position)} / {formatTimecode(shownLength)}
      </span>
    </div>
  );
}
