const twoDigits = (n: number) => String(n).padStart(2, "0");

/** mm:ss:ff with 30 frames per second in the last field, whatever the video's own rate. */
export function formatTimecode(seconds: number): string {
  const t = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const minutes = Math.floor(t / 60);
  const wholeSeconds = Math.floor(t % 60);
  const frame = Math.floor((t - Math.floor(t)) * 30);
  return `${twoDigits(minutes)}:${twoDigits(wholeSeconds)}:${twoDigits(frame)}`;
}

/** mm:ss of a remaining time, "--:--" while it is unknown. */
export function formatEta(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return "--:--";
  const whole = Math.floor(seconds);
  return `${twoDigits(Math.floor(whole / 60))}:${twoDigits(whole % 60)}`;
}
