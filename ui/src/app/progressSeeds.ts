// The progress record a render starts with, until the back end's first event replaces it.
import type { RenderProgress } from "../bridge/records";
import type { VideoRecord } from "./records";

const orDefault = (value: number, fallback: number) => (value ? value : fallback);

export function previewSeed(video: VideoRecord): RenderProgress {
  return {
    stage: "Extracting 3s frames with deinterlacer...",
    percent: 5,
    current_frame: 0,
    total_frames: Math.round(3 * orDefault(video.fps, 30)),
    fps: 0,
    eta_seconds: 10,
    reused_frames: 0,
  };
}

export function upscaleSeed(video: VideoRecord): RenderProgress {
  return {
    stage: "Initializing AI pipeline...",
    percent: 2,
    current_frame: 0,
    total_frames: Math.round(orDefault(video.duration, 10) * orDefault(video.fps, 30)),
    fps: 0,
    eta_seconds: 30,
    reused_frames: 0,
  };
}
