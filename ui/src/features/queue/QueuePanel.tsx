import { memo, useEffect, useRef, useState, type PointerEvent } from "react";
import { Pause, Play, Settings2, X } from "lucide-react";
import type { QueueItem } from "../../bridge/queueRecords";
import { SegmentedControl } from "../../components/SegmentedControl";
import type { AppActions } from "../../app/useAppActions";
import { dropTarget, movedAnnouncement } from "./queueOrder";
import { QueueRow } from "./QueueRow";
import { loadStartupChoice, STARTUP_CHOICES, STARTUP_SETTING_TITLE, type StartupChoice } from "./queueStartup";
import type { QueueState } from "./queueState";
import { endTimeText, queueTotals } from "./queueTotals";
import { fileNameOfPath, headerInWords } from "./queueWords";
import "./QueuePanel.css";

export interface QueuePanelProps {
  queue: QueueState;
  revealLabel: string;
  actions: AppActions;
}

interface Drag {
  id: string;
  from: number;
  middles: number[];
  target: number;
}

/** The render queue in the sidebar: what is queued, how far it is, and everything one does with it. */
export const QueuePanel = memo(function QueuePanel({ queue, revealLabel, actions }: QueuePanelProps) {
  const record = queue.record;
  const items = record?.items ?? [];
  const [editingId, setEditingId] = useState<string | null>(null);
  const [showSettings, setShowSettings] = useState(false);
  const [startupChoice, setStartupChoice] = useState<StartupChoice>(loadStartupChoice);
  const [announcement, setAnnouncement] = useState("");
  const [drag, setDrag] = useState<Drag | null>(null);
  const listRef = useRef<HTMLOListElement>(null);
  const focusAfterMove = useRef<string | null>(null);

  // A moved item keeps the focus once the queue's new order is shown.
  useEffect(() => {
    const id = focusAfterMove.current;
    if (!id) return;
    focusAfterMove.current = null;
    listRef.current?.querySelector<HTMLElement>(`[data-item-id="${CSS.escape(id)}"]`)?.focus();
  }, [record]);

  const move = async (item: QueueItem, target: number) => {
    focusAfterMove.current = item.id;
    if (await actions.moveItem(item.id, target)) setAnnouncement(movedAnnouncement(fileNameOfPath(item.inputPath), target, items.length));
  };

  // Positions are kept in the list's own scrolled coordinates, so that the list may scroll on
  // while an item is dragged near its top or bottom edge.
  const contentY = (list: HTMLElement, clientY: number) => clientY - list.getBoundingClientRect().top + list.scrollTop;
  const onGripDown = (item: QueueItem, index: number) => (event: PointerEvent) => {
    const list = listRef.current;
    if (event.button !== 0 || !list) return;
    event.preventDefault();
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    const middles = [...list.querySelectorAll<HTMLElement>("[data-item-id]")].map((row) => {
      const box = row.getBoundingClientRect();
      return contentY(list, box.top + box.height / 2);
    });
    setDrag({ id: item.id, from: index, middles, target: index });
  };
  const onPointerMove = (event: PointerEvent) => {
    const list = listRef.current;
    if (!drag || !list) return;
    const box = list.getBoundingClientRect();
    if (event.clientY < box.top + 24) list.scrollTop -= 12;
    else if (event.clientY > box.bottom - 24) list.scrollTop += 12;
    setDrag({ ...drag, target: dropTarget(contentY(list, event.clientY), drag.middles, drag.from) });
  };
  const onPointerUp = () => {
    if (!drag) return;
    const item = items[drag.from];
    setDrag(null);
    if (item && item.id === drag.id && drag.target !== drag.from) void move(item, drag.target);
  };

  const totals = queueTotals(queue);
  const endText = totals.remainingSeconds !== null ? endTimeText(new Date(), totals.remainingSeconds) : null;
  const summary = headerInWords({ ...totals, paused: record?.paused ?? false, endText });
  const hasDone = items.some((item) => item.state === "done");
  // Nothing to pause once every item has ended (done or failed).
  const hasWorkLeft = items.some((item) => item.state === "waiting" || item.state === "rendering" || item.state === "stopped");
  const paused = record?.paused ?? false;
  // Where the dragged item would land, as the row it goes before (its own place: nothing shown).
  const dropBeforeIndex = drag && drag.target !== drag.from ? (drag.target > drag.from ? drag.target + 1 : drag.target) : null;

  return (
    <section className="queue" aria-labelledby="queue-title" data-no-window-drag data-testid="queue-panel" onMouseDown={(event) => event.stopPropagation()}>
      <div className="queue__header">
        <h2 id="queue-title" className="queue__title">
          Render Queue
        </h2>
        <button
          type="button"
          className={`queue-icon-button${showSettings ? " queue-icon-button--on" : ""}`}
          aria-label="Queue settings"
          aria-expanded={showSettings}
          data-tooltip="Queue settings"
          onClick={() => setShowSettings(!showSettings)}
        >
          <Settings2 size={13} />
        </button>
      </div>
      {items.length > 0 && (
        <div className="queue__summary">
          <span className="queue__summary-text tabular" data-testid="queue-summary">
            {summary}
          </span>
          <span className="queue__bar" aria-hidden="true">
            <span style={{ width: `${Math.min(100, totals.percent)}%` }} />
          </span>
          <span className="queue__tools">
            {(paused || hasWorkLeft) && (
              <button type="button" className="queue-chip-button" onClick={() => void (paused ? actions.resumeQueue() : actions.pauseQueue())}>
                {paused ? <Play size={11} /> : <Pause size={11} />}
                {paused ? "Resume" : "Pause"}
              </button>
            )}
            {hasDone && (
              <button type="button" className="queue-chip-button" onClick={() => void actions.clearFinished()}>
                Clear finished
              </button>
            )}
          </span>
        </div>
      )}
      {showSettings && (
        <div className="queue__settings">
          <span className="queue__settings-caption">{STARTUP_SETTING_TITLE}</span>
          <SegmentedControl
            label={STARTUP_SETTING_TITLE}
            options={STARTUP_CHOICES.map(({ choice, label }) => ({
              key: choice,
              label,
              title: choice === "ask" ? "Ask each time" : choice === "continue" ? "Go on rendering at once" : "Leave it paused until you resume it",
              selected: choice === startupChoice,
              onSelect: () => {
                setStartupChoice(choice);
                actions.setStartupChoice(choice);
              },
            }))}
          />
        </div>
      )}
      {queue.message && (
        <div className="queue__message" role="status">
          <span>{queue.message}</span>
          <button type="button" className="queue-icon-button" aria-label="Close the message" onClick={actions.closeQueueMessage}>
            <X size={11} />
          </button>
        </div>
      )}
      {items.length === 0 ? (
        <p className="queue__empty">Drop several videos on the window, or use Add to Queue, to restore them one after another.</p>
      ) : (
        <ol ref={listRef} className="queue__list" aria-label="Queued videos" onPointerMove={onPointerMove} onPointerUp={onPointerUp} onPointerCancel={() => setDrag(null)}>
          {items.map((item, index) => (
            <QueueRow
              key={item.id}
              item={item}
              index={index}
              count={items.length}
              queue={queue}
              revealLabel={revealLabel}
              actions={actions}
              editing={editingId === item.id}
              dragging={drag?.id === item.id}
              dropBefore={dropBeforeIndex === index}
              onToggleEdit={() => setEditingId(editingId === item.id ? null : item.id)}
              onKeyMove={(target) => void move(item, target)}
              onGripDown={onGripDown(item, index)}
            />
          ))}
          {dropBeforeIndex === items.length && <li className="queue__drop-end" aria-hidden="true" />}
        </ol>
      )}
      <span id="queue-move-help" className="visually-hidden">
        Alt+Up and Alt+Down move the video in the queue.
      </span>
      <span className="visually-hidden" aria-live="polite" data-testid="queue-announcement">
        {announcement}
      </span>
    </section>
  );
});
