// How one player of a pair really moves while it plays: how long it has not moved at all (a start
// that never got going, a side out of data), and its pace in media seconds per second (a side
// that cannot decode as fast as it plays).

/** The span over which the pace is measured, and the least span that gives one. */
export const PACE_WINDOW_MS = 600;
export const PACE_MIN_SPAN_MS = 400;

interface Sample {
  at: number;
  time: number;
}

export class MotionWatch {
  private lastTime = Number.NaN;
  private stillSince = Number.NaN;
  private lastLookAt = Number.NaN;
  /** Where it was since it started playing, oldest first, kept for about the pace window. */
  private samples: Sample[] = [];

  /**
   * Notes where a player is; only a player that plays (not paused, not seeking) is watched. Its
   * pace counts from its first move on: the wait before that is its start, not slowness.
   */
  record(now: number, player: { currentTime: number; paused: boolean; seeking: boolean }): void {
    if (player.paused || player.seeking) {
      this.reset();
      return;
    }
    if (Number.isNaN(this.stillSince)) {
      this.lastTime = player.currentTime;
      this.stillSince = now;
      this.lastLookAt = now;
      return;
    }
    if (player.currentTime !== this.lastTime) {
      if (player.currentTime < this.lastTime) this.samples = []; // it went back to its start
      // It set off some time after the last look.
      if (this.samples.length === 0) this.samples.push({ at: this.lastLookAt, time: this.lastTime });
      this.lastTime = player.currentTime;
      this.stillSince = now;
    }
    this.lastLookAt = now;
    if (this.samples.length === 0) return;
    this.samples.push({ at: now, time: player.currentTime });
    while (this.samples.length > 2 && now - this.samples[1].at >= PACE_WINDOW_MS) this.samples.shift();
  }

  /** Milliseconds it has played without moving; 0 while it does not play. */
  stillFor(now: number): number {
    return Number.isNaN(this.stillSince) ? 0 : now - this.stillSince;
  }

  /** Media seconds per second over about the last PACE_WINDOW_MS; null until it has played that long. */
  pace(now: number): number | null {
    const first = this.samples[0];
    if (!first || now - first.at < PACE_MIN_SPAN_MS) return null;
    return (this.lastTime - first.time) / ((now - first.at) / 1000);
  }

  reset(): void {
    this.lastTime = Number.NaN;
    this.stillSince = Number.NaN;
    this.samples = [];
  }
}
