import { useEffect, useRef } from "react";
import { ControlBar } from "../../components/ControlBar";
import { playQuietly } from "../comparison/usePlayerSync";

interface SourcePlayerProps {
  srcUrl: string;
  duration: number;
  isPlaying: boolean;
  currentTime: number;
  onTogglePlay(): void;
  onSeek(seconds: number): void;
}

/** The plain player of the source video; a click on the picture plays or pauses. */
export function SourcePlayer({ srcUrl, duration, isPlaying, currentTime, onTogglePlay, onSeek }: SourcePlayerProps) {
  const playerRef = useRef<HTMLVideoElement>(null);
  // Where the player resumes after it was away (a full-video comparison moves the playhead).
  const resumeAt = useRef(currentTime);

  useEffect(() => {
    const player = playerRef.current;
    if (!player) return;
    if (isPlaying) playQuietly(player);
    else player.pause();
  }, [isPlaying, srcUrl]);

  const onLoadedMetadata = () => {
    const player = playerRef.current;
    if (player && resumeAt.current > 0) player.currentTime = resumeAt.current;
    resumeAt.current = 0;
  };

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
        loop
        playsInline
        data-testid="source-player"
        onLoadedMetadata={onLoadedMetadata}
        onTimeUpdate={(event) => onSeek(event.currentTarget.currentTime)}
      />
      <ControlBar
        isPlaying={isPlaying}
        onTogglePlay={onTogglePlay}
        position={currentTime}
        max={duration ? duration : 100}
        step={0.05}
        shownLength={duration}
        onSeek={seekTo}
      />
    </div>
  );
}
