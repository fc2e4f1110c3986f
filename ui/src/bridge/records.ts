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
  /** Of current_frame, frames that hold the picture of a frame before and were given its restored picture. */
  reused_frames: number;
}

/** How long the preset's runner takes for one picture of width x height on this computer. */
export interface RunnerSpeed {
  preset: string;
  seconds_per_frame: number;
  width: number;
  height: number;
}

// Reading records strictly, so that the page and the back end cannot drift apart unnoticed: a
// record must hold exactly the keys the back end writes, in its order, each of its kind. Reals
// may be null: the back end writes a value that is not finite that way.
type FieldKind = "text" | "real" | "count" | "flag";

const SHAPES = {
  SystemCapabilities: { os: "text", arch: "text", has_apple_silicon: "flag", chip_name: "text" },
  VideoMetadata: {
    name: "text",
    path: "text",
    size: "count",
    duration: "real",
    fps: "real",
    width: "count",
    height: "count",
    codec: "text",
  },
  PreviewOutput: {
    original_path: "text",
    enhanced_path: "text",
    duration: "real",
    output_width: "count",
    output_height: "count",
  },
  RenderProgress: {
    stage: "text",
    percent: "real",
    current_frame: "count",
    total_frames: "count",
    fps: "real",
    eta_seconds: "count",
    reused_frames: "count",
  },
  RunnerSpeed: { preset: "text", seconds_per_frame: "real", width: "count", height: "count" },
} as const satisfies Record<string, Record<string, FieldKind>>;

export type RecordName = keyof typeof SHAPES;

function fits(kind: FieldKind, value: unknown): boolean {
  switch (kind) {
    case "text":
      return typeof value === "string";
    case "flag":
      return typeof value === "boolean";
    case "count":
      return typeof value === "number" && Number.isInteger(value) && value >= 0;
    case "real":
      return value === null || typeof value === "number";
  }
}

function decodeRecord<T>(name: RecordName, value: unknown): T {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw `Unexpected answer from the back end: ${name} is not an object`;
  }
  const shape: Record<string, FieldKind> = SHAPES[name];
  const expected = Object.keys(shape);
  const keys = Object.keys(value);
  if (keys.join(",") !== expected.join(",")) {
    throw `Unexpected answer from the back end: ${name} has the keys ${keys.join(", ")} instead of ${expected.join(", ")}`;
  }
  const record = value as Record<string, unknown>;
  const decoded: Record<string, unknown> = {};
  for (const key of expected) {
    if (!fits(shape[key], record[key])) throw `Unexpected answer from the back end: ${name}.${key} is not a ${shape[key]}`;
    decoded[key] = record[key] === null ? Number.NaN : record[key];
  }
  return decoded as T;
}

export const decodeSystemCapabilities = (value: unknown) => decodeRecord<SystemCapabilities>("SystemCapabilities", value);
export const decodeVideoMetadata = (value: unknown) => decodeRecord<VideoMetadata>("VideoMetadata", value);
export const decodePreviewOutput = (value: unknown) => decodeRecord<PreviewOutput>("PreviewOutput", value);
export const decodeRenderProgress = (value: unknown) => decodeRecord<RenderProgress>("RenderProgress", value);
export const decodeRunnerSpeed = (value: unknown) => decodeRecord<RunnerSpeed>("RunnerSpeed", value);
