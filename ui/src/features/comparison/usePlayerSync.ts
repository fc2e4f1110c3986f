// Keeps the enhanced player in step with the original one, which leads.
import { useEffect, type RefObject } from "react";
import type { PreviewMedia } from "../../app/records";
import { decideOnTimeUpdate } from "./comparisonMath";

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
}

/** A refused play request (the web view may refuse to start playback) is ignored. */
export function playQuietly(player: HTMLVideoElement): void {
  try {
    const started = player.play();
    if (started && typeof started.catch === "function") started.catch(() => {});
  } catch {
    // ignored, as above
  }
}

export function usePlayerSync({ originalRef, enhancedRef, media, isPlaying, currentTime, length, setCompareTime, seek }: PlayerSyncOptions): void {
  // A new pair starts where the source was (full video) or at 0 (preview). Only the pair matters here.
  useEffect(() => {
    const original = originalRef.current;
    const enhanced = enhancedRef.current;
    const start = media.isFullVideo ? currentTime : 0;
    setCompareTime(start);
    if (original) original.currentTime = start;
    if (enhanced) enhanced.currentTime = start;
  }, [media]);

  useEffect(() => {
    const original = originalRef.current;
    const enhanced = enhancedRef.current;
    if (!original || !enhanced) return;
    enhanced.currentTime = original.currentTime;
    if (isPlaying) {
      playQuietly(original);
      playQuietly(enhanced);
    } else {
      original.pause();
      enhanced.pause();
    }
  }, [originalRef, enhancedRef, media, isPlaying]);

  useEffect(() => {
    const original = originalRef.current;
    const enhanced = enhancedRef.current;
    if (!original || !enhanced) return;

    const restart = () => {
      original.currentTime = 0;
      enhanced.currentTime = 0;
      setCompareTime(0);
    };
    const onTimeUpdate = () => {
      const position = original.currentTime;
      setCompareTime(position);
      if (media.isFullVideo) seek(position);
      const decision = decideOnTimeUpdate(position, enhanced.currentTime, length, media.isFullVideo);
      if (decision === "loop") restart();
      else if (decision === "resync") enhanced.currentTime = position;
    };
    const onSeeked = () => {
      enhanced.currentTime = original.currentTime;
    };
    const onEnded = () => {
      restart();
      if (isPlaying) {
        playQuietly(original);
        playQuietly(enhanced);
      }
    };

    original.addEventListener("timeupdate", onTimeUpdate);
    original.addEventListener("seeked", onSeeked);
    original.addEventListener("ended", onEnded);
    return () => {
      original.removeEventListener("timeupdate", onTimeUpdate);
      original.removeEventListener("seeked", onSeeked);
      original.removeEventListener("ended", onEnded);
    };
  }, [originalRef, enhancedRef, media, isPlaying, length, setCompareTime, seek]);
}
