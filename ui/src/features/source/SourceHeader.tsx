import { Clock, FileVideo, X } from "lucide-react";
import type { VideoRecord } from "../../app/records";
import type { Settings } from "../../render/renderOptions";
import { SegmentedControl } from "../../components/SegmentedControl";
import { formatTimecode } from "../../format/timecode";
import { BULLET, formatFps, formatSize } from "../../format/units";
import { settingOptions } from "./scaleOptions";

// What the header says of a file whose facts could not be read.
export const UNKNOWN_LENGTH = "--:--:--";
export const UNKNOWN_FACTS = `Size unknown${BULLET}frame rate unknown`;

interface SourceHeaderProps {
  video: VideoRecord;
  settings: Settings;
  isSmoothing: boolean;
  onChangeSettings(change: Partial<Settings>): void;
  onRemove(): void;
}

export function SourceHeader({ video, settings, isSmoothing, onChangeSettings, onRemove }: SourceHeaderProps) {
  const options = settingOptions(isSmoothing, settings, video);
  return (
    <>
      <div className="header__group header__group--source">
        <span className="file-name">
          <FileVideo size={16} className="file-name__icon" />
          <span className="file-name__text" data-tooltip={video.path}>
            {video.name}
          </span>
        </span>
        <span className="chip tabular">
          <Clock size={12} />
          {video.factsKnown ? formatTimecode(video.duration) : UNKNOWN_LENGTH}
        </span>
        <span className="facts mono tabular">
          {video.factsKnown ? (
            <>
              {formatSize(video.width, video.height)}
              {BULLET}
              {formatFps(video.fps)}
            </>
          ) : (
            UNKNOWN_FACTS
          )}
        </span>
      </div>
      <div className="header__group header__group--compare">
        <SegmentedControl
          label={isSmoothing ? "Target frame rate" : "Scale"}
          options={options.map((option) => ({ ...option, onSelect: () => onChangeSettings(option.change) }))}
        />
        <button type="button" className="icon-button" data-tooltip="Remove video" aria-label="Remove video" onClick={onRemove}>
          <X size={14} />
        </button>
      </div>
    </>
  );
}
