// The options of the source header's segmented control, by preset.
import type { Settings } from "../../render/renderOptions";
import { formatSize, oneDecimal } from "../../format/units";

export interface SettingOption {
  key: string;
  label: string;
  title: string;
  change: Partial<Settings>;
  selected: boolean;
}

/** The options; a video whose facts are unknown gets them without the sizes and rates that follow. */
export function settingOptions(
  isSmoothing: boolean,
  settings: Settings,
  video: { width: number; height: number; fps: number; factsKnown: boolean },
): SettingOption[] {
  if (isSmoothing) {
    const doubled = oneDecimal(video.fps * 2);
    const target = settings.fpsTarget;
    return [
      { key: "60", label: "60 FPS", title: "Smooth video to standard 60.0 FPS", change: { fpsTarget: 60 }, selected: target === 60 || target === undefined },
      video.factsKnown
        ? { key: "2x", label: `2\u00d7 FPS (${doubled})`, title: `Double frame rate to ${doubled} FPS`, change: { fpsTarget: "2x" }, selected: target === "2x" }
        : { key: "2x", label: "2\u00d7 FPS", title: "Double the frame rate", change: { fpsTarget: "2x" }, selected: target === "2x" },
      { key: "120", label: "120 FPS", title: "Interpolate to 120 FPS for ProMotion / 120Hz displays", change: { fpsTarget: 120 }, selected: target === 120 },
    ];
  }
  return ([2, 4] as const).map((factor) => {
    const size = formatSize(video.width * factor, video.height * factor);
    return {
      key: String(factor),
      label: video.factsKnown ? `${factor}\u00d7 (${size})` : `${factor}\u00d7`,
      title: video.factsKnown ? `Scale video ${factor}x to ${size}` : `Scale video ${factor}x`,
      change: { scaleFactor: factor },
      selected: settings.scaleFactor === factor,
    };
  });
}
