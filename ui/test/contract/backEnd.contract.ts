// The page and the back end agree: every record the back end writes reads back through the page's
// decoder unchanged, and the page's presets and smoothing targets are the back end's.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { DEFAULT_PRESET_ID, effectiveTargetFps, FPS_TARGETS, PRESETS } from "../../src/features/presets/presets";
import {
  FFPROBE_COULD_NOT_RUN,
  FILE_MISSING,
  NO_QUEUE_ITEM,
  NO_VIDEO_STREAM,
  NOT_ANALYSED,
  ONLY_WAITING_CHANGES,
  PAUSE_BEFORE_REMOVING,
  REVEAL_FAILED,
} from "../../src/bridge/errors";
import { QUEUE_RENDERING_TEXT } from "../../src/features/queue/queueWords";
import {
  decodePreviewOutput,
  decodeRenderProgress,
  decodeRunnerSpeed,
  decodeSystemCapabilities,
  decodeVideoMetadata,
} from "../../src/bridge/records";
import { decodeNoticeEvent, decodeProgressEvent, decodeQueueRecord } from "../../src/bridge/queueRecords";
import { INITIAL_SETTINGS } from "../../src/render/renderOptions";

interface Contract {
  records: Record<string, string>;
  presets: { id: string; interpolates: boolean; deinterlace_by_default: boolean; default_scale: number }[];
  smoothing_targets: { id: string; rates: Record<string, number> }[];
  error_texts: Record<string, string>;
}

function backEnd(): Contract {
  const program = process.env.KESTROVA_CONTRACT_DUMP;
  if (!program) throw new Error("KESTROVA_CONTRACT_DUMP must name the back end's contract program (ctest ui_contract sets it)");
  return JSON.parse(execFileSync(program, { encoding: "utf8" })) as Contract;
}

const contract = backEnd();

describe("records", () => {
  it.each([
    ["SystemCapabilities", decodeSystemCapabilities],
    ["VideoMetadata", decodeVideoMetadata],
    ["PreviewOutput", decodePreviewOutput],
    ["RenderProgress", decodeRenderProgress],
    ["RunnerSpeed", decodeRunnerSpeed],
  ] as const)("%s written by the back end reads back unchanged", (name, decode) => {
    const written = contract.records[name];
    expect(written).toBeDefined();
    // Same keys in the same order, same values (JSON writes 3.0 as 3: compared as values).
    expect(JSON.stringify(decode(JSON.parse(written)))).toBe(JSON.stringify(JSON.parse(written)));
  });
});

// The render queue's records: the queue record (`{paused, items}`: the answer of every queue command
// and the payload of queue-changed) and the render events of a queue item (with their itemId),
// whatever names the back end's program gives them. The back end's program writes both kinds.
describe("the render queue", () => {
  const written = Object.entries(contract.records).map(([name, text]) => [name, JSON.parse(text) as Record<string, unknown>] as const);
  const queues = written.filter(([, value]) => value !== null && typeof value === "object" && "paused" in value && "items" in value);
  const itemEvents = written.filter(([, value]) => value !== null && typeof value === "object" && "itemId" in value);

  it("every queue record written by the back end reads back unchanged", () => {
    expect(queues.length).toBeGreaterThan(0);
    for (const [name, value] of queues) {
      expect(JSON.stringify(decodeQueueRecord(value)), name).toBe(JSON.stringify(value));
    }
    const items = queues.flatMap(([, value]) => value.items as { state: string; outputPath?: string }[]);
    // The samples show every state an item can be in, so that each is read, and a failed item
    // whose output had been planned (it keeps its outputPath).
    expect([...new Set(items.map((item) => item.state))].sort()).toEqual(["done", "failed", "rendering", "stopped", "waiting"]);
    expect(items.some((item) => item.state === "failed" && item.outputPath !== undefined)).toBe(true);
    // An item's saved segment length never reaches the page.
    expect(items.flatMap((item) => Object.keys(item))).not.toContain("segmentFrames");
  });

  it("a queue item's render events read with their itemId", () => {
    expect(itemEvents.map(([, value]) => ("message" in value ? "notice" : "progress")).sort()).toEqual(["notice", "progress"]);
    for (const [name, value] of itemEvents) {
      const { itemId, ...rest } = value;
      const decoded = "message" in value ? decodeNoticeEvent(value) : decodeProgressEvent(value);
      expect(decoded.itemId, name).toBe(itemId);
      expect(JSON.stringify("message" in value ? { message: (decoded as { message: string }).message } : (decoded as { progress: object }).progress), name).toBe(JSON.stringify(rest));
    }
  });
});

describe("presets", () => {
  it("the same presets in the same order, with the same default", () => {
    expect(PRESETS.map((preset) => preset.id)).toEqual(contract.presets.map((preset) => preset.id));
    expect(DEFAULT_PRESET_ID).toBe(contract.presets[0].id);
  });

  it("the same render rules for each preset", () => {
    for (const row of contract.presets) {
      const preset = PRESETS.find((candidate) => candidate.id === row.id)!;
      expect({ id: row.id, interpolates: preset.interpolates, deinterlace: preset.deinterlaceByDefault, scale: preset.defaultScale }).toEqual({
        id: row.id,
        interpolates: row.interpolates,
        deinterlace: row.deinterlace_by_default,
        scale: row.default_scale,
      });
    }
    expect(INITIAL_SETTINGS.deinterlace).toBe(contract.presets[0].deinterlace_by_default);
    expect(INITIAL_SETTINGS.scaleFactor).toBe(contract.presets[0].default_scale);
  });

  it("the same smoothing targets, aiming at the same rates", () => {
    expect(FPS_TARGETS.map(String)).toEqual(contract.smoothing_targets.map((target) => target.id));
    const smoothing = contract.presets.find((preset) => preset.interpolates)!;
    for (const [index, target] of contract.smoothing_targets.entries()) {
      for (const [sourceFps, rate] of Object.entries(target.rates)) {
        expect(effectiveTargetFps(smoothing.id as never, FPS_TARGETS[index], { fps: Number(sourceFps) })).toBeCloseTo(rate, 9);
      }
    }
  });
});

describe("error texts", () => {
  it("the page tells apart the texts the back end writes", () => {
    expect({
      ffprobe_could_not_run: FFPROBE_COULD_NOT_RUN,
      file_does_not_exist: FILE_MISSING,
      ffprobe_failed: NOT_ANALYSED,
      no_video_stream: NO_VIDEO_STREAM,
      reveal_failed: REVEAL_FAILED,
      queue_is_rendering: QUEUE_RENDERING_TEXT,
      no_queue_item: NO_QUEUE_ITEM,
      only_waiting_changes: ONLY_WAITING_CHANGES,
      pause_before_removing: PAUSE_BEFORE_REMOVING,
    }).toEqual(contract.error_texts);
  });
});
