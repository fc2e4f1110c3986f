import { memo, type ReactNode } from "react";
import logoIcon from "../../assets/logo-icon-ui.png";
import logoWordmark from "../../assets/logo-wordmark-ui.png";
import { onSidebarDragPress } from "../window/windowDrag";
import { PRESETS, type Preset, type PresetId } from "./presets";
import "./PresetSidebar.css";

interface PresetCardProps {
  preset: Preset;
  selected: boolean;
  onSelect(id: PresetId): void;
}

function PresetCard({ preset, selected, onSelect }: PresetCardProps) {
  const Icon = preset.icon;
  return (
    <button
      type="button"
      className={`preset-card${selected ? " preset-card--selected" : ""}`}
      aria-pressed={selected}
      onClick={() => onSelect(preset.id)}
    >
      <span className="preset-card__line">
        <span className="preset-card__icon">
          <Icon size={14} />
        </span>
        <span className="preset-card__title">{preset.title}</span>
        <span className="preset-card__badge mono">{preset.badge}</span>
      </span>
      <span className="preset-card__subtitle">{preset.subtitle}</span>
    </button>
  );
}

export interface PresetSidebarProps {
  activePresetId: PresetId;
  onSelectPreset(id: PresetId): void;
  /** Shown under the presets (the render queue). */
  children?: ReactNode;
}

export const PresetSidebar = memo(function PresetSidebar({ activePresetId, onSelectPreset, children }: PresetSidebarProps) {
  return (
    <aside className="sidebar drag-region" onMouseDown={onSidebarDragPress}>
      <div className="sidebar__logo drag-region">
        <img className="sidebar__logo-icon" src={logoIcon} alt="Kestrova Icon" draggable={false} />
        <img className="sidebar__wordmark" src={logoWordmark} alt="Kestrova" draggable={false} />
      </div>
      <h2 className="sidebar__heading">Restoration Presets</h2>
      <nav className="sidebar__presets" aria-label="Restoration Presets">
        {PRESETS.map((preset) => (
          <PresetCard key={preset.id} preset={preset} selected={preset.id === activePresetId} onSelect={onSelectPreset} />
        ))}
      </nav>
      {children}
    </aside>
  );
});
