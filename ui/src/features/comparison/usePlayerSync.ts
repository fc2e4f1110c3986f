// The comparison's two players as one pair (see pairSync.ts), driven by the page's play state.
import { useEffect, useRef, useState, type RefObject } from "react";
import type { PreviewMedia } from "../../app/records";
import { frameSecondsOf } from "./comparisonMath";
import { PairSync, type PairStatus } from "./pairSync";

interface PlayerSyncOptions {
  originalRef: RefObject<HTMLVideoElement | null>;
  enhancedRef: RefObject<HTMLVideoElement | null>;
  media: PreviewMedia;
  isPlaying: boolean;
  /** App's source playhead, where a full-video comparison starts. */
  currentTime: number;
  length: number;
  setCompareTime(seconds: number): void;
  /** Moves App's playhead (full-video pairs only). */
  seek(seconds: number): void;
  /** The web view would not play: the page shows the pair paused. */
  onRefused(): void;
}

export interface PairControls {
  status: PairStatus;
  seekPair(seconds: number): void;
}

/** Starts a player; a start the web view refuses (not one cut short by a pause) calls `onRefused`. */
export function startPlayback(player: HTMLVideoElement, onRefused: () => void): void {
  const refused = (error: unknown) => {
    if ((error as { name?: unknown } | null)?.name !== "AbortError") onRefused();
  };
  try {
    const started = player.play();
    if (started && typeof started.catch === "function") started.catch(refused);
  } catch (error) {
    refused(error);
  }
}

/** One pair per mounted view: the workspace keys the comparison by its pair. */
export function usePairSync(options: PlayerSyncOptions): PairControls {
  const { originalRef, enhancedRef, media, isPlaying } = options;
  // A pair that opens meant to play says it is getting ready until it plays.
  const [status, setStatus] = useState<PairStatus>(isPlaying ? "buffering" : "paused");
  const syncRef = useRef<PairSync | null>(null);
  // The latest callbacks, read by the pair's own events.
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    const original = originalRef.current;
    const enhanced = enhancedRef.current;
    if (!original || !enhanced) return;
    // The restored side leads: it is the harder one to decode, and plays at its own pace.
    const sync = new PairSync(enhanced, original, {
      length: latest.current.length,
      frameSeconds: frameSecondsOf(media.sourceFps),
      onStatus: setStatus,
      onTime: (seconds) => {
        latest.current.setCompareTime(seconds);
        if (media.isFullVideo) latest.current.seek(seconds);
      },
      onRefused: () => latest.current.onRefused(),
    });
    syncRef.current = sync;
    // A new pair starts where the source was (full video) or at its start (preview).
    sync.seek(media.isFullVideo ? latest.current.currentTime : 0);
    return () => {
      sync.dispose();
      syncRef.current = null;
    };
  }, [originalRef, enhancedRef, media]);

  useEffect(() => {
    const sync = syncRef.current;
    if (!sync) return;
    if (isPlaying) sync.play();
    else sync.pause();
  }, [isPlaying, media]);

  return { status, seekPair: (seconds) => syncRef.current?.seek(seconds) };
}
