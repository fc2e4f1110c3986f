// Keeps the two players of a comparison on the same moment: paused, after a seek and while they
// play. One side leads and plays at its own pace; the other follows by nudging its playback rate,
// so that a pair that keeps up never seeks while it plays unless the user seeks. When one side
// cannot keep up (a large restored picture decoded in software, a clip still loading) the other
// waits for it, and the pair says it is buffering. A pair starts only once both sides can play
// from the same time.
//
// The leader should be the side that is harder to decode. A web view changes a playing video's
// rate by flushing its decoder, and takes a moment to start a paused one: for a large picture a
// good part of a second. So the leader's rate is never changed and it is stopped only when the
// follower has fallen far behind; the follower, cheap to stop, start and nudge, does the rest.
// While the two cannot play side by side (a picture too large to decode in time next to the other
// one, on a busy computer: one side, or both, fall below their pace, or one keeps waiting for the
// other), the follower does not play at all: it stands on the leader's moment and steps along
// with it, which leaves the computer to the leader. Once it has stepped for a second and the
// leader keeps its pace, the follower plays again.
import { followerHoldDistance, followerRate, leaderHoldDistance, pairEnd, LOOP_MARGIN_SECONDS } from "./comparisonMath";
import { MotionWatch } from "./motionWatch";

/** What the controller uses of a video element. */
export interface PairPlayer {
  currentTime: number;
  playbackRate: number;
  readonly paused: boolean;
  readonly seeking: boolean;
  readonly ended: boolean;
  readonly readyState: number;
  readonly duration: number;
  play(): Promise<void> | void;
  pause(): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
  load?(): void;
  requestVideoFrameCallback?(callback: () => void): number;
  cancelVideoFrameCallback?(handle: number): void;
}

export type PairStatus = "paused" | "playing" | "buffering";

export interface PairSyncOptions {
  /** Where the pair loops back to its start while its players have not told their own ends. */
  length: number;
  /** One frame of the source, in seconds: how closely the two sides agree. */
  frameSeconds: number;
  onStatus(status: PairStatus): void;
  /** The pair's position, as the timeline shows it. */
  onTime(seconds: number): void;
  /** The web view refused to play (not a start that a pause or a seek cut short). */
  onRefused(): void;
}

/** Time in milliseconds and a repeating timer; the page's own unless a test gives its own. */
export interface PairTimer {
  now(): number;
  every(ms: number, run: () => void): () => void;
}

const realTimer: PairTimer = {
  now: () => performance.now(),
  every(ms, run) {
    const id = setInterval(run, ms);
    return () => clearInterval(id);
  },
};

/** The controller looks at the pair this often, and at every frame either side shows. */
export const TICK_MS = 50;
/** A side that should play but has not moved for this long is started again. */
export const STUCK_MS = 1500;
/** Below this pace a side counts as not keeping up; the leader alone at this pace, as keeping up. */
export const SLOW_PACE = 0.8;
export const KEPT_PACE = 0.95;
/** This many waits in this long also count as not keeping up. */
const WAITS_FOR_STEPPING = 3;
const WAITS_WINDOW_MS = 2000;
/** The follower steps along for at least this long before it tries to play again. */
export const STEPPING_MS = 1000;
/** How often a standing follower is put on one leader position at most. */
const MAX_ALIGNMENTS = 3;
/** The follower's rate changes at most this often, and by at least a step. */
const RATE_CHANGE_MS = 250;
const RATE_STEP = 0.02;
/** Looks in a row that events may ask for; the next tick looks again anyway. */
const MAX_LOOKS_AT_ONCE = 4;
/** The timeline follows the playing pair in steps of this many seconds. */
const TIME_REPORT_STEP = 0.1;

const HAVE_CURRENT_DATA = 2;
const EVENTS = ["playing", "pause", "waiting", "seeking", "seeked", "canplay", "canplaythrough", "loadeddata", "ended", "stalled", "timeupdate"];

/**
 * A side that can go on: not seeking, and holding at least its current frame. (WebKit reports no
 * more than that after a seek, even while it then plays well; a side that runs out of data while
 * it plays falls behind, and the other waits for it.)
 */
const canPlay = (player: PairPlayer) => !player.seeking && player.readyState >= HAVE_CURRENT_DATA;

/** A start that a pause or a new source cut short rejects with AbortError; anything else is a refusal. */
const isRefusal = (error: unknown) => typeof error !== "object" || error === null || (error as { name?: unknown }).name !== "AbortError";

export class PairSync {
  private wantsPlay = false;
  private status: PairStatus = "paused";
  private stopTicking: (() => void) | null = null;
  private readonly frameRequests: [number | null, number | null] = [null, null];
  private disposed = false;
  private looking = false;
  private lookAgain = false;
  /** The leader's time the follower was last put on while paused, and how often for that time. */
  private alignedTo: number | null = null;
  private alignments = 0;
  private reportedTime = Number.NaN;
  /** The pair cannot keep up: the follower steps along with the leader instead of playing. */
  private stepping = false;
  private steppingSince = 0;
  /** When a side last had to wait for the other, newest last. */
  private waits: number[] = [];
  private rateChangedAt = Number.NEGATIVE_INFINITY;
  private readonly seekingSince: [number | null, number | null] = [null, null];
  private readonly seekRetries: [number, number] = [0, 0];
  private readonly leaderMotion = new MotionWatch();
  private readonly followerMotion = new MotionWatch();

  constructor(
    private readonly leader: PairPlayer,
    private readonly follower: PairPlayer,
    private readonly options: PairSyncOptions,
    private readonly timer: PairTimer = realTimer,
  ) {
    for (const type of EVENTS) {
      leader.addEventListener(type, this.tick);
      follower.addEventListener(type, this.tick);
    }
    this.tick();
  }

  play(): void {
    if (this.disposed) return;
    this.wantsPlay = true;
    this.ensureTicking();
    this.tick();
  }

  pause(): void {
    if (this.disposed) return;
    this.wantsPlay = false;
    this.tick();
  }

  /** Both sides to `seconds`; a playing pair goes on from there once both can. */
  seek(seconds: number): void {
    if (this.disposed) return;
    const target = Math.min(Math.max(seconds, 0), this.end());
    this.leader.currentTime = target;
    this.follower.currentTime = target;
    this.alignedTo = target;
    this.alignments = 1;
    this.report(target, true);
    this.ensureTicking();
    this.tick();
  }

  dispose(): void {
    this.disposed = true;
    this.stopTicking?.();
    this.stopTicking = null;
    for (const [index, player] of [this.leader, this.follower].entries()) {
      const request = this.frameRequests[index];
      if (request !== null) player.cancelVideoFrameCallback?.(request);
    }
    for (const type of EVENTS) {
      this.leader.removeEventListener(type, this.tick);
      this.follower.removeEventListener(type, this.tick);
    }
    this.leader.pause();
    this.follower.pause();
  }

  /**
   * Looks at the pair and does what it needs. A player's event during a look (an engine may send
   * one from inside play() or pause()) asks for one more look afterwards instead of a nested one.
   */
  private readonly tick = (): void => {
    if (this.disposed) return;
    if (this.looking) {
      this.lookAgain = true;
      return;
    }
    this.looking = true;
    try {
      for (let looks = 0; looks < MAX_LOOKS_AT_ONCE && !this.disposed; looks++) {
        this.lookAgain = false;
        const now = this.timer.now();
        this.leaderMotion.record(now, this.leader);
        this.followerMotion.record(now, this.follower);
        this.retryStuckSeeks(now);
        if (this.wantsPlay) this.keepPlaying(now);
        else this.keepPaused();
        if (!this.lookAgain) break;
      }
    } finally {
      this.looking = false;
    }
    if (this.disposed) return;
    this.report(this.leader.currentTime, false);
    this.watchFrames();
  };

  /**
   * A seek that has not finished after a while (seen in WebKit on a busy computer: the player then
   * stays "seeking", still loading, for good) is asked for again, and then the player loads its
   * clip afresh and goes back to where it was.
   */
  private retryStuckSeeks(now: number): void {
    for (const [index, player] of [this.leader, this.follower].entries()) {
      if (!player.seeking) {
        this.seekingSince[index] = null;
        this.seekRetries[index] = 0;
        continue;
      }
      const since = this.seekingSince[index];
      if (since === null) {
        this.seekingSince[index] = now;
      } else if (now - since > STUCK_MS) {
        this.seekingSince[index] = now;
        this.seekRetries[index] += 1;
        const at = player.currentTime;
        if (this.seekRetries[index] > 1 && player.load) player.load();
        player.currentTime = at;
      }
    }
  }

  private keepPaused(): void {
    const { leader, follower } = this;
    if (!leader.paused) leader.pause();
    if (!follower.paused) follower.pause();
    // A rate is changed only while its player is not in the middle of a seek.
    for (const player of [leader, follower]) {
      if (!player.seeking && player.playbackRate !== 1) player.playbackRate = 1;
    }
    // Once the leader has stopped, the follower is put on its very time: the same frame shows. A
    // web view may land a seek off its target (WebKit, at a clip's first frame, lands on the next
    // one): the follower is put there again a few times for one leader position, then left.
    if (!leader.seeking && !follower.seeking && follower.currentTime !== leader.currentTime) {
      if (leader.currentTime !== this.alignedTo) {
        this.alignedTo = leader.currentTime;
        this.alignments = 0;
      }
      if (this.alignments < MAX_ALIGNMENTS) {
        this.alignments += 1;
        follower.currentTime = leader.currentTime;
      }
    }
    this.setStatus("paused");
    if (!leader.seeking && !follower.seeking) this.stopTickingNow();
  }

  private keepPlaying(now: number): void {
    const { leader, follower } = this;
    if (!leader.seeking && !follower.seeking && this.atEnd()) return this.restart();
    if (this.leaderMotion.stillFor(now) > STUCK_MS) return this.standBoth();
    if (this.updateStepping(now)) return this.stepAlong();
    // One side seeks or loads: the other waits for it.
    if (!canPlay(leader) || !canPlay(follower)) return this.waitForUnready();

    const drift = follower.currentTime - leader.currentTime;
    if (leader.paused && follower.paused) return this.start(drift);
    if (leader.paused || follower.paused) return this.waitForSlowSide(now);

    // Both play.
    if (this.followerMotion.stillFor(now) > STUCK_MS) return this.standBoth();
    const frame = this.options.frameSeconds;
    if (drift > followerHoldDistance(frame)) {
      follower.pause();
      this.waits.push(now);
      return this.setStatus("buffering");
    }
    if (drift < -leaderHoldDistance(frame)) {
      leader.pause();
      this.waits.push(now);
      return this.setStatus("buffering");
    }
    this.nudge(now, followerRate(drift, frame));
    // Playing means showing one moment; a pair still making up a drift says it is catching up.
    this.setStatus(Math.abs(drift) <= frame / 2 ? "playing" : "buffering");
  }

  /** Whether the follower steps along with the leader because the pair cannot keep up (see the top). */
  private updateStepping(now: number): boolean {
    this.waits = this.waits.filter((at) => now - at < WAITS_WINDOW_MS);
    if (this.stepping) {
      const pace = this.leader.paused ? null : this.leaderMotion.pace(now);
      if (now - this.steppingSince >= STEPPING_MS && pace !== null && pace >= KEPT_PACE) {
        this.stepping = false;
        this.waits = [];
      }
      return this.stepping;
    }
    if (this.leader.paused || this.leader.seeking) return false;
    const paces = this.follower.paused ? [this.leaderMotion.pace(now)] : [this.leaderMotion.pace(now), this.followerMotion.pace(now)];
    if (paces.some((pace) => pace !== null && pace < SLOW_PACE) || this.waits.length >= WAITS_FOR_STEPPING) {
      this.stepping = true;
      this.steppingSince = now;
    }
    return this.stepping;
  }

  /**
   * The follower stands on the leader's moment, put there again whenever the leader has moved on;
   * the leader waits when the follower's steps fall behind it.
   */
  private stepAlong(): void {
    const { leader, follower } = this;
    const frame = this.options.frameSeconds;
    this.setStatus("buffering");
    if (!follower.paused) follower.pause();
    if (!canPlay(leader)) return;
    const behind = leader.currentTime - follower.currentTime;
    if (!leader.paused && behind > leaderHoldDistance(frame)) leader.pause();
    else if (leader.paused && Math.abs(behind) <= frame / 4 && !follower.seeking) this.startPlayer(leader);
    if (!follower.seeking && Math.abs(behind) > frame / 4 && (leader.paused || behind > 0)) follower.currentTime = leader.currentTime;
  }

  private nudge(now: number, rate: number): void {
    const current = this.follower.playbackRate;
    if (rate === current || now - this.rateChangedAt < RATE_CHANGE_MS) return;
    if (Math.abs(rate - current) < RATE_STEP && rate !== 1) return;
    this.follower.playbackRate = rate;
    this.rateChangedAt = now;
  }

  /**
   * One side seeks (both, after the user's seek; one, to stand on the other's moment), or loads.
   * A side that plays on while the other loads stops once it is ahead of it.
   */
  private waitForUnready(): void {
    const pairs: [PairPlayer, PairPlayer][] = [
      [this.leader, this.follower],
      [this.follower, this.leader],
    ];
    for (const [player, other] of pairs) {
      const loading = !other.seeking && !canPlay(other);
      if (loading && !player.paused && player.currentTime - other.currentTime > this.options.frameSeconds / 2) player.pause();
    }
    this.setStatus("buffering");
  }

  /** Both stand: put the follower on the leader's time if it is not there, then start both at once. */
  private start(drift: number): void {
    this.setStatus("buffering");
    if (Math.abs(drift) > this.options.frameSeconds / 4) {
      this.follower.currentTime = this.leader.currentTime;
      return;
    }
    if (this.leader.playbackRate !== 1) this.leader.playbackRate = 1;
    if (this.follower.playbackRate !== 1) this.follower.playbackRate = 1;
    this.startPlayer(this.leader);
    this.startPlayer(this.follower);
  }

  /**
   * One side waits while the other plays: it goes on once the other has caught up with it and is
   * still moving (the follower then makes up the moment it takes to start by its rate). A waiting
   * follower that ran well ahead of the leader (the page looked away for a moment) goes back to
   * the leader's moment; the leader is never sent back, as it is the costly side to seek.
   */
  private waitForSlowSide(now: number): void {
    const waitingIsLeader = this.leader.paused;
    const waiting = waitingIsLeader ? this.leader : this.follower;
    const running = waitingIsLeader ? this.follower : this.leader;
    const runningMotion = waitingIsLeader ? this.followerMotion : this.leaderMotion;
    const frame = this.options.frameSeconds;
    this.setStatus("buffering");
    const still = runningMotion.stillFor(now);
    if (still > STUCK_MS) return this.standBoth();
    const ahead = waiting.currentTime - running.currentTime;
    if (!waitingIsLeader && ahead > 2 * followerHoldDistance(frame)) {
      waiting.currentTime = running.currentTime;
    } else if (ahead <= frame / 4 && still <= 2 * frame * 1000) {
      this.startPlayer(waiting);
    }
  }

  /** A pair that should play but does not move: both stand, and are put on one time and started again. */
  private standBoth(): void {
    this.stepping = false;
    this.leader.pause();
    this.follower.pause();
    this.leaderMotion.reset();
    this.followerMotion.reset();
    this.setStatus("buffering");
  }

  private restart(): void {
    this.stepping = false;
    this.alignedTo = null;
    this.leader.pause();
    this.follower.pause();
    this.leader.currentTime = 0;
    this.follower.currentTime = 0;
    this.report(0, true);
    this.setStatus("buffering");
  }

  private startPlayer(player: PairPlayer): void {
    const refused = (error: unknown) => {
      if (this.disposed || !isRefusal(error) || !this.wantsPlay) return;
      this.wantsPlay = false;
      this.options.onRefused();
      this.tick();
    };
    try {
      const started = player.play();
      if (started && typeof started.then === "function") started.then(undefined, refused);
    } catch (error) {
      refused(error);
    }
  }

  private end(): number {
    return pairEnd(this.options.length, this.leader.duration, this.follower.duration);
  }

  private atEnd(): boolean {
    return this.leader.ended || this.follower.ended || this.leader.currentTime >= this.end() - LOOP_MARGIN_SECONDS;
  }

  private setStatus(status: PairStatus): void {
    if (status === this.status) return;
    this.status = status;
    this.options.onStatus(status);
  }

  private report(seconds: number, always: boolean): void {
    if (!always && Math.abs(seconds - this.reportedTime) < TIME_REPORT_STEP && this.status !== "paused") return;
    if (seconds === this.reportedTime) return;
    this.reportedTime = seconds;
    this.options.onTime(seconds);
  }

  private ensureTicking(): void {
    if (!this.stopTicking) this.stopTicking = this.timer.every(TICK_MS, this.tick);
  }

  private stopTickingNow(): void {
    this.stopTicking?.();
    this.stopTicking = null;
  }

  /** While the pair plays, every frame either side shows is a moment to look again. */
  private watchFrames(): void {
    if (!this.wantsPlay) return;
    for (const [index, player] of [this.leader, this.follower].entries()) {
      if (this.frameRequests[index] !== null || !player.requestVideoFrameCallback) continue;
      this.frameRequests[index] = player.requestVideoFrameCallback(() => {
        this.frameRequests[index] = null;
        this.tick();
      });
    }
  }
}
