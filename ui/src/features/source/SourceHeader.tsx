import { Clock, FileVideo, X } from "lucide-react";
import type { VideoRecord } from "../../app/records";
import type { Settings } from "../../app/settings";
import { SegmentedControl } from "../../components/SegmentedControl";
import { formatTimecode } from "../../format/timecode";
import { BULLET, formatFps, formatSize } from "../../format/units";
import { settingOptions } from "./scaleOptions";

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
          <span className="file-name__text" title={video.name}>
            {video.name}
          </span>
        </span>
        <span className="chip tabular">
          <Clock size={12} />
          {formatTimecode(video.duration)}
        </span>
        <span className="facts mono tabular">
          {formatSize(video.width, video.height)}
          {BULLET}
          {formatFps(video.fps)}
        </span>
      </div>
      <div className="header__group header__group--compare">
        <SegmentedControl
          label={isSmoothing ? "Target frame rate" : "Scale"}
          options={options.map((option) => ({ ...option, onSelect: () => onChangeSettings(option.change) }))}
        />
        <button type="button" className="icon-button" title="Remove video" aria-label="Remove video" onClick={onRemove}>
          <X size={14} />
        </button>
      </div>
    </>
  );
}
