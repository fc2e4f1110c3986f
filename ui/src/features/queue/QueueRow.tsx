import type { KeyboardEvent, PointerEvent } from "react";
import { CircleAlert, CircleCheck, Clock, Columns2, FileVideo, FolderOpen, GripVertical, Pause, Pencil, Play, RotateCcw, X } from "lucide-react";
import type { QueueItem } from "../../bridge/queueRecords";
import type { AppActions } from "../../app/useAppActions";
import { shownPercent } from "../progress/progressDisplay";
import { QueueItemEditor } from "./QueueItemEditor";
import { keyboardMoveTarget } from "./queueOrder";
import { itemProgress, type QueueState } from "./queueState";
import { fileNameOfPath, settingsInWords, stateInWords } from "./queueWords";

const STATE_ICON = { waiting: Clock, rendering: Play, done: CircleCheck, failed: CircleAlert, stopped: Pause } as const;

export interface QueueRowProps {
  item: QueueItem;
  index: number;
  count: number;
  queue: QueueState;
  revealLabel: string;
  actions: AppActions;
  editing: boolean;
  dragging: boolean;
  dropBefore: boolean;
  onToggleEdit(): void;
  onKeyMove(target: number): void;
  onGripDown(event: PointerEvent): void;
}

/** One item of the queue: what it is, how far it got, and what can be done with it now. */
export function QueueRow({ item, index, count, queue, revealLabel, actions, editing, dragging, dropBefore, onToggleEdit, onKeyMove, onGripDown }: QueueRowProps) {
  const name = fileNameOfPath(item.inputPath);
  const progress = itemProgress(queue, item);
  const stateWords = stateInWords(item, progress);
  const StateIcon = STATE_ICON[item.state];
  const removable = item.state !== "rendering";

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    const target = keyboardMoveTarget(event, index, count);
    if (target === null) return;
    event.preventDefault();
    onKeyMove(target);
  };

  const classes = ["queue-item", `queue-item--${item.state}`, dragging ? "queue-item--dragging" : "", dropBefore ? "queue-item--drop-before" : ""].filter(Boolean).join(" ");
  return (
    <li
      className={classes}
      data-item-id={item.id}
      data-testid="queue-item"
      tabIndex={0}
      aria-label={`${name}, ${stateWords}`}
      aria-describedby="queue-move-help"
      onKeyDown={onKeyDown}
    >
      <div className="queue-item__row">
      <span className="queue-item__grip" data-tooltip="Drag to reorder (or Alt+Up / Alt+Down)" onPointerDown={onGripDown} aria-hidden="true">
          <GripVertical size={12} />
        </span>
        <span className="queue-item__thumb" aria-hidden="true">
          <FileVideo size={16} />
        </span>
        <div className="queue-item__body">
          <span className="queue-item__name" data-tooltip={item.inputPath}>
            {name}
          </span>
          <span className="queue-item__settings">{settingsInWords(item.settings).join(" \u00b7 ")}</span>
          <span className={`queue-item__state queue-item__state--${item.state} tabular`}>
            <StateIcon size={11} className={item.state === "rendering" ? "queue-item__state-icon--live" : undefined} />
            {stateWords}
          </span>
          {(item.state === "rendering" || item.state === "stopped") && (
            <span className="queue-item__bar" aria-hidden="true">
              <span style={{ width: `${shownPercent(progress)}%` }} />
            </span>
          )}
          {item.state === "rendering" && queue.notices[item.id] && <span className="queue-item__note">{queue.notices[item.id]}</span>}
          {item.state === "failed" && item.error && <span className="queue-item__error">{item.error}</span>}
          <span className="queue-item__actions">
            {item.state === "waiting" && (
              <button type="button" className="queue-chip-button" aria-expanded={editing} onClick={onToggleEdit}>
                <Pencil size={11} />
                {editing ? "Done" : "Edit"}
              </button>
            )}
            {item.state === "done" && item.outputPath && (
              <>
                <button type="button" className="queue-chip-button" onClick={() => void actions.showInFinder(item.outputPath!)}>
                  <FolderOpen size={11} />
                  {revealLabel}
                </button>
                <button type="button" className="queue-chip-button" onClick={() => void actions.compareQueueItem(item)}>
                  <Columns2 size={11} />
                  Compare Before &amp; After
                </button>
              </>
            )}
            {item.state === "failed" && (
              <button type="button" className="queue-chip-button" onClick={() => void actions.retryItem(item.id)}>
                <RotateCcw size={11} />
                Retry
              </button>
            )}
            {item.state === "stopped" && (
              <button type="button" className="queue-chip-button" onClick={() => void actions.resumeItem(item.id)}>
                <Play size={11} />
                Resume
              </button>
            )}
          </span>
        </div>
        {removable && (
          <button type="button" className="queue-icon-button queue-item__remove" aria-label={`Remove ${name} from the queue`} data-tooltip="Remove from the queue" onClick={() => void actions.removeItem(item.id)}>
            <X size={12} />
          </button>
        )}
      </div>
      {editing && item.state === "waiting" && (
        <QueueItemEditor
          item={item}
          length={queue.lengths[item.inputPath]}
          onChange={(settings) => void actions.updateItem(item.id, settings)}
          onChooseExportDir={() => void actions.chooseItemExportDir(item)}
        />
      )}
    </li>
  );
}
