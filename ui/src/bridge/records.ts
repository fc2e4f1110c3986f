// Records that cross from the native side to the page, keyed as the back end writes them.

export interface SystemCapabilities {
  os: string;
  arch: string;
  has_apple_silicon: boolean;
  chip_name: string;
}

export interface VideoMetadata {
  name: string;
  path: string;
  size: number;
  duration: number;
  fps: number;
  width: number;
  height: number;
  codec: string;
}

export interface PreviewOutput {
  original_path: string;
  enhanced_path: string;
  duration: number;
  output_width: number;
  output_height: number;
}

export interface RenderProgress {
  stage: string;
  percent: number;
  current_frame: number;
  total_frames: number;
  fps: number;
  eta_seconds: number;
}
