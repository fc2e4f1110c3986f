import { ListVideo } from "lucide-react";
import { DialogLayer } from "../../components/DialogLayer";
import { unfinishedItems, type QueueState } from "./queueState";
import "../progress/ProgressDialog.css";
import "../notice/NoticeDialog.css";

interface QueueStartupDialogProps {
  queue: QueueState;
  onAnswer(goOn: boolean): void;
}

/** At start, with an unfinished queue from last time and the setting at "Ask": go on, or keep it paused. */
export function QueueStartupDialog({ queue, onAnswer }: QueueStartupDialogProps) {
  if (!queue.startupPrompt) return null;
  const unfinished = unfinishedItems(queue.record);
  const stopped = unfinished.filter((item) => item.state === "stopped").length;
  const count = unfinished.length === 1 ? "One video is" : `${unfinished.length} videos are`;
  return (
    <DialogLayer labelledBy="queue-startup-title">
      <div className="dialog-header">
        <span className="status-badge status-badge--running">
          <ListVideo size={18} />
        </span>
        <div className="dialog-header__text">
          <h2 id="queue-startup-title" className="dialog-title">
            Continue the Queue?
          </h2>
          <div className="dialog-subtitle">
            {count} still in the queue from last time.
            {stopped > 0 ? " A render that was stopped goes on from its finished segments." : ""}
          </div>
        </div>
      </div>
      <div className="notice-actions">
        <button type="button" className="neutral-button notice-button" onClick={() => onAnswer(false)}>
          Keep Paused
        </button>
        <button type="button" className="primary-button notice-button" data-autofocus onClick={() => onAnswer(true)}>
          Continue Queue
        </button>
      </div>
    </DialogLayer>
  );
}
