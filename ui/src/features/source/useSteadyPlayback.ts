// The source player's playing, kept going: it loops by itself (WebKit's own looping can leave a
// video standing at its end while it says it plays), and a player that says it plays but has not
// moved for a while is started again where it stands (at its end: from its start).
import { useEffect, useRef, type RefObject } from "react";
import { startPlayback } from "../comparison/usePlayerSync";
import { MotionWatch } from "../comparison/motionWatch";

export const STALL_MS = 1500;
const LOOK_MS = 250;
const END_MARGIN_SECONDS = 0.1;

export function useSteadyPlayback(playerRef: RefObject<HTMLVideoElement | null>, isPlaying: boolean, srcUrl: string, onRefused: () => void): void {
  const refused = useRef(onRefused);
  refused.current = onRefused;

  useEffect(() => {
    const player = playerRef.current;
    if (!player) return;
    if (!isPlaying) {
      player.pause();
      return;
    }
    const start = () => startPlayback(player, () => refused.current());
    const fromStart = () => {
      player.currentTime = 0;
      start();
    };
    start();
    player.addEventListener("ended", fromStart);
    const watch = new MotionWatch();
    const look = setInterval(() => {
      const now = performance.now();
      watch.record(now, player);
      if (watch.stillFor(now) <= STALL_MS) return;
      watch.reset();
      const atEnd = Number.isFinite(player.duration) && player.currentTime >= player.duration - END_MARGIN_SECONDS;
      if (atEnd) fromStart();
      else {
        player.currentTime = player.currentTime;
        start();
      }
    }, LOOK_MS);
    return () => {
      player.removeEventListener("ended", fromStart);
      clearInterval(look);
    };
  }, [playerRef, isPlaying, srcUrl]);
}
