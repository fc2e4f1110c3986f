import { FolderOpen, X } from "lucide-react";
import type { QueueItem, QueueSettings } from "../../bridge/queueRecords";
import { SegmentedControl } from "../../components/SegmentedControl";
import { exportFolderLabel } from "../export/exportDirStorage";
import { PRESETS, presetById } from "../presets/presets";
import type { SourceLength } from "./queueState";

interface QueueItemEditorProps {
  item: QueueItem;
  /** The source's length and rate when probing found them: twice the source's rate needs its rate. */
  length: SourceLength | null | undefined;
  onChange(settings: QueueSettings): void;
  onChooseExportDir(): void;
}

/** A waiting item's settings, changed in place (each change is sent at once). */
export function QueueItemEditor({ item, length, onChange, onChooseExportDir }: QueueItemEditorProps) {
  const settings = item.settings;
  const preset = presetById(settings.preset);
  const change = (part: Partial<QueueSettings>) => onChange({ ...settings, ...part });
  const selectPreset = (id: string) => {
    const next = presetById(id);
    change({ preset: next.id, deinterlace: next.deinterlaceByDefault, targetFps: next.interpolates ? 60 : null, scale: next.interpolates ? settings.scale : next.defaultScale });
  };
  const sourceFps = length?.fps ?? null;
  const options = preset.interpolates
    ? [
        { key: "60", label: "60", title: "Smooth to 60 FPS", value: 60 as number | null },
        { key: "2x", label: "2\u00d7", title: sourceFps ? "Smooth to twice the source's rate" : "Twice the source's rate: its rate is not known yet", value: sourceFps ? sourceFps * 2 : null },
        { key: "120", label: "120", title: "Smooth to 120 FPS", value: 120 as number | null },
      ]
        .filter((option) => option.value !== null)
        .map((option) => ({ ...option, selected: settings.targetFps !== null && Math.abs(settings.targetFps - option.value!) < 0.01, onSelect: () => change({ targetFps: option.value }) }))
    : [2, 4].map((scale) => ({ key: String(scale), label: `${scale}\u00d7`, title: `Enlarge ${scale}\u00d7`, selected: settings.scale === scale, onSelect: () => change({ scale }) }));

  return (
    <div className="queue-editor" data-testid="queue-editor">
      <label className="queue-editor__row">
        <span className="queue-editor__caption">Preset</span>
        <select className="queue-editor__select" value={preset.id} onChange={(event) => selectPreset(event.target.value)}>
          {PRESETS.map((option) => (
            <option key={option.id} value={option.id}>
              {option.title}
            </option>
          ))}
        </select>
      </label>
      <div className="queue-editor__row">
        <span className="queue-editor__caption">{preset.interpolates ? "Target" : "Scale"}</span>
        <SegmentedControl label={preset.interpolates ? "Target frame rate" : "Scale"} options={options} />
      </div>
      <label className="queue-editor__row queue-editor__check">
        <input type="checkbox" checked={settings.deinterlace} onChange={(event) => change({ deinterlace: event.target.checked })} />
        <span>Deinterlace</span>
      </label>
      <div className="queue-editor__row">
        <span className="queue-editor__caption">Export</span>
        <button type="button" className="queue-chip-button" data-tooltip={settings.exportDir || "The source's own folder"} onClick={onChooseExportDir}>
          <FolderOpen size={12} />
          {settings.exportDir ? exportFolderLabel(settings.exportDir) : "Same folder"}
        </button>
        {settings.exportDir && (
          <button type="button" className="queue-icon-button" aria-label="Reset to same folder" data-tooltip="Reset to same folder" onClick={() => change({ exportDir: "" })}>
            <X size={12} />
          </button>
        )}
      </div>
    </div>
  );
}
