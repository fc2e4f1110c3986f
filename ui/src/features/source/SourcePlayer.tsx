import { useRef, useState } from "react";
import { ControlBar } from "../../components/ControlBar";
import { useSteadyPlayback } from "./useSteadyPlayback";

interface SourcePlayerProps {
  srcUrl: string;
  /** The video's length; null when its facts are unknown (the player's own length is shown then). */
  duration: number | null;
  isPlaying: boolean;
  currentTime: number;
  onTogglePlay(): void;
  /** The web view would not play: the button then shows Play. */
  onPlayRefused(): void;
  onSeek(seconds: number): void;
}

/** The plain player of the source video; a click on the picture plays or pauses. */
export function SourcePlayer({ srcUrl, duration, isPlaying, currentTime, onTogglePlay, onPlayRefused, onSeek }: SourcePlayerProps) {
  const playerRef = useRef<HTMLVideoElement>(null);
  // Where the player resumes after it was away (a full-video comparison moves the playhead).
  const resumeAt = useRef(currentTime);
  const [ownDuration, setOwnDuration] = useState(0);
  useSteadyPlayback(playerRef, isPlaying, srcUrl, onPlayRefused);

  const onLoadedMetadata = () => {
    const player = playerRef.current;
    if (!player) return;
    if (Number.isFinite(player.duration)) setOwnDuration(player.duration);
    if (resumeAt.current > 0) player.currentTime = resumeAt.current;
    resumeAt.current = 0;
  };
  const length = duration ?? ownDuration;

  const seekTo = (seconds: number) => {
    onSeek(seconds);
    if (playerRef.current) playerRef.current.currentTime = seconds;
  };

  return (
    <div className="source-area" onClick={onTogglePlay}>
      <video
        ref={playerRef}
        className="source-area__video"
        src={srcUrl}
        playsInline
        data-testid="source-player"
        onLoadedMetadata={onLoadedMetadata}
        onTimeUpdate={(event) => onSeek(event.currentTarget.currentTime)}
      />
      <ControlBar
        isPlaying={isPlaying}
        onTogglePlay={onTogglePlay}
        position={currentTime}
        max={length ? length : 100}
        step={0.05}
        shownLength={length}
        onSeek={seekTo}
      />
    </div>
  );
}
