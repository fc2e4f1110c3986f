// Probes each unfinished item's source once, so that the queue's end time can count its frames
// (probing keeps working while the queue renders). One probe at a time, so that a long queue does
// not start a probe program for every item at once. A source that cannot be probed counts as unknown.
import { useEffect, useRef } from "react";
import { probeVideo } from "../../bridge/commands";
import type { AppAction } from "../../app/appState";
import { unfinishedItems, type QueueState } from "./queueState";

export function useQueueLengths(queue: QueueState, dispatch: (action: AppAction) => void): void {
  const probing = useRef<string | null>(null);
  const active = useRef(true);
  useEffect(() => {
    active.current = true;
    return () => {
      active.current = false;
    };
  }, []);
  useEffect(() => {
    if (probing.current !== null) return;
    const next = unfinishedItems(queue.record).find((item) => !(item.inputPath in queue.lengths));
    if (!next) return;
    const path = next.inputPath;
    probing.current = path;
    const settle = (length: { frames: number; fps: number } | null) => {
      probing.current = null;
      if (active.current) dispatch({ type: "queueLengthKnown", path, length });
    };
    probeVideo(path)
      .then((facts) => {
        const frames = Math.round(facts.duration * facts.fps);
        settle(Number.isFinite(frames) && frames > 0 ? { frames, fps: facts.fps } : null);
      })
      .catch(() => settle(null));
  }, [queue.record, queue.lengths, dispatch]);
}
