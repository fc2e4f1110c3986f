// Probes each unfinished item's source once, so that the queue's end time can count its frames
// (probing keeps working while the queue renders). A source that cannot be probed counts as unknown.
import { useEffect, useRef } from "react";
import { probeVideo } from "../../bridge/commands";
import type { AppAction } from "../../app/appState";
import { unfinishedItems, type QueueState } from "./queueState";

export function useQueueLengths(queue: QueueState, dispatch: (action: AppAction) => void): void {
  const asked = useRef(new Set<string>());
  useEffect(() => {
    for (const item of unfinishedItems(queue.record)) {
      const path = item.inputPath;
      if (asked.current.has(path) || path in queue.lengths) continue;
      asked.current.add(path);
      probeVideo(path)
        .then((facts) => {
          const frames = Math.round(facts.duration * facts.fps);
          dispatch({ type: "queueLengthKnown", path, length: Number.isFinite(frames) && frames > 0 ? { frames, fps: facts.fps } : null });
        })
        .catch(() => dispatch({ type: "queueLengthKnown", path, length: null }));
    }
  }, [queue.record, queue.lengths, dispatch]);
}
