import { describe, expect, it } from "vitest";
import { followerHoldDistance, leaderHoldDistance } from "./comparisonMath";
import { PairSync, STUCK_MS, type PairPlayer, type PairStatus, type PairTimer } from "./pairSync";

// A video element as the controller sees it, driven by a clock the test moves: it plays at its
// rate once started, but no faster than it can decode; seeks take a moment; it may start late,
// refuse to start, or stand still although it says it plays.
class FakePlayer implements PairPlayer {
  mediaTime = 0;
  playbackRate = 1;
  paused = true;
  seeking = false;
  readyState = 4;
  duration: number;
  /** Media seconds it can show per second at most (below 1: cannot keep up). */
  decodeSpeed = Number.POSITIVE_INFINITY;
  /** Its clock against the page's (a side whose clock runs slow drifts behind). */
  clockSkew = 1;
  startDelayMs = 0;
  seekDelayMs = 40;
  refuse: string | null = null;
  standsStillOnce = false;
  seeks = 0;
  seeksWhilePlaying = 0;
  /** The next seek never finishes unless it is asked for again (or, with the flag below, reloaded). */
  nextSeekSticks = false;
  stuckSeeksFinishWhenReloaded = false;
  loads = 0;
  private untilMoving = 0;
  private untilSeeked = 0;
  private readonly listeners = new Map<string, Set<() => void>>();

  constructor(duration = 3) {
    this.duration = duration;
  }

  get currentTime() {
    return this.mediaTime;
  }
  set currentTime(seconds: number) {
    this.seeks += 1;
    if (!this.paused) this.seeksWhilePlaying += 1;
    this.mediaTime = Math.min(Math.max(seconds, 0), this.duration);
    this.seeking = true;
    const sticks = this.nextSeekSticks || (this.stuckSeeksFinishWhenReloaded && this.untilSeeked === Number.POSITIVE_INFINITY && this.seeking);
    this.untilSeeked = sticks ? Number.POSITIVE_INFINITY : this.seekDelayMs;
    this.nextSeekSticks = false;
    this.fire("seeking");
  }
  get ended() {
    return this.mediaTime >= this.duration;
  }

  load(): void {
    this.loads += 1;
    this.paused = true;
    this.seeking = false;
    this.untilSeeked = 0;
  }

  play(): Promise<void> {
    if (this.refuse) {
      const error = new Error("refused");
      error.name = this.refuse;
      return Promise.reject(error);
    }
    if (this.paused) {
      this.paused = false;
      this.untilMoving = this.standsStillOnce ? Number.POSITIVE_INFINITY : this.startDelayMs;
      this.standsStillOnce = false;
      this.fire("playing");
    }
    return Promise.resolve();
  }
  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.fire("pause");
  }

  advance(ms: number): void {
    if (this.seeking) {
      this.untilSeeked -= ms;
      if (this.untilSeeked <= 0) {
        this.seeking = false;
        this.fire("seeked");
      }
      return;
    }
    if (this.paused) return;
    if (this.untilMoving > 0) {
      this.untilMoving -= ms;
      return;
    }
    const speed = Math.min(this.playbackRate * this.clockSkew, this.decodeSpeed);
    this.mediaTime = Math.min(this.duration, this.mediaTime + (ms / 1000) * speed);
    if (this.mediaTime >= this.duration) {
      this.paused = true;
      this.fire("ended");
    }
  }

  addEventListener(type: string, listener: () => void): void {
    if (!this.listeners.has(type)) this.listeners.set(type, new Set());
    this.listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: () => void): void {
    this.listeners.get(type)?.delete(listener);
  }
  listenerCount(): number {
    return [...this.listeners.values()].reduce((sum, set) => sum + set.size, 0);
  }
  private fire(type: string): void {
    for (const listener of [...(this.listeners.get(type) ?? [])]) listener();
  }
}

// The page's clock, moved by the test in steps of 10 ms.
class TestClock implements PairTimer {
  time = 0;
  private timers: { every: number; next: number; run: () => void }[] = [];
  constructor(private readonly players: FakePlayer[]) {}
  now = () => this.time;
  every = (ms: number, run: () => void) => {
    const timer = { every: ms, next: this.time + ms, run };
    this.timers.push(timer);
    return () => {
      this.timers = this.timers.filter((t) => t !== timer);
    };
  };
  async run(ms: number, sample?: () => void): Promise<void> {
    for (let step = 0; step < ms; step += 10) {
      this.time += 10;
      for (const player of this.players) player.advance(10);
      for (const timer of [...this.timers]) {
        if (this.time >= timer.next) {
          timer.next += timer.every;
          timer.run();
        }
      }
      await Promise.resolve(); // play() promises settle
      sample?.();
    }
  }
}

const FPS = 24;
const FRAME = 1 / FPS;

function pairOf(length = 3) {
  const leader = new FakePlayer(length);
  const follower = new FakePlayer(length);
  const clock = new TestClock([leader, follower]);
  const statuses: PairStatus[] = [];
  const times: number[] = [];
  let refusals = 0;
  const sync = new PairSync(
    leader,
    follower,
    { length, frameSeconds: FRAME, onStatus: (s) => statuses.push(s), onTime: (t) => times.push(t), onRefused: () => (refusals += 1) },
    clock,
  );
  const drift = () => follower.currentTime - leader.currentTime;
  return { leader, follower, clock, sync, statuses, times, drift, refusals: () => refusals };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

describe("a comparison pair", () => {
  it("starts both sides together, though one starts late, and keeps them within a frame", async () => {
    const pair = pairOf();
    pair.follower.startDelayMs = 150;
    pair.sync.play();
    await pair.clock.run(700);
    const drifts: number[] = [];
    await pair.clock.run(1500, () => drifts.push(Math.abs(pair.drift())));
    expect(Math.max(...drifts)).toBeLessThanOrEqual(FRAME);
    expect(pair.leader.currentTime).toBeGreaterThan(1.2);
    expect(pair.statuses.at(-1)).toBe("playing");
    expect(pair.follower.seeksWhilePlaying).toBe(0);
  });

  it("brings a side whose clock runs slow back by its rate, without seeking", async () => {
    const pair = pairOf(20);
    pair.follower.clockSkew = 0.97;
    pair.sync.play();
    const rates = new Set<number>();
    const drifts: number[] = [];
    await pair.clock.run(8000, () => {
      rates.add(pair.follower.playbackRate);
      drifts.push(Math.abs(pair.drift()));
    });
    expect([...rates].some((rate) => rate > 1)).toBe(true);
    expect(Math.max(...drifts.slice(100))).toBeLessThanOrEqual(FRAME / 2);
    expect(pair.follower.seeksWhilePlaying + pair.leader.seeksWhilePlaying).toBe(0);
    expect(pair.leader.currentTime).toBeGreaterThan(7.5);
  });

  it.each(["leader", "follower"] as const)(
    "keeps the pair on one moment while the %s cannot keep up, and says it is buffering",
    async (side) => {
      const pair = pairOf(20);
      pair[side].decodeSpeed = 0.6;
      pair.sync.play();
      await pair.clock.run(1000);
      const drifts: number[] = [];
      let followerPlaying = 0;
      await pair.clock.run(4000, () => {
        drifts.push(Math.abs(pair.drift()));
        if (!pair.follower.paused) followerPlaying += 1;
      });
      expect(Math.max(...drifts)).toBeLessThanOrEqual(leaderHoldDistance(FRAME) + 0.02);
      expect(median(drifts)).toBeLessThanOrEqual(FRAME / 2);
      expect(pair.statuses).toContain("buffering");
      // The follower mostly stands on the leader's moment instead of playing beside it.
      expect(followerPlaying).toBeLessThan(drifts.length / 2);
      // The pair went at the slow side's pace, not its own.
      expect(pair.leader.currentTime).toBeLessThan(5 * (side === "leader" ? 0.6 : 1) + 0.2);
    },
  );

  it("puts the follower on the leader's very time when paused", async () => {
    const pair = pairOf();
    pair.follower.clockSkew = 1.03;
    pair.sync.play();
    await pair.clock.run(1330);
    pair.sync.pause();
    await pair.clock.run(300);
    expect(pair.leader.paused && pair.follower.paused).toBe(true);
    expect(pair.follower.currentTime).toBe(pair.leader.currentTime);
    expect(pair.statuses.at(-1)).toBe("paused");
    expect(pair.times.at(-1)).toBe(pair.leader.currentTime);
  });

  it("puts the follower on the leader's time when paused just after the pair looped", async () => {
    const pair = pairOf(3);
    pair.sync.play();
    await pair.clock.run(3030);
    pair.follower.mediaTime = 0.083; // the follower set off again before the leader
    pair.sync.pause();
    await pair.clock.run(300);
    expect(pair.follower.currentTime).toBe(pair.leader.currentTime);
  });

  it("puts the follower back on the leader when paused, wherever the follower had got to", async () => {
    const pair = pairOf();
    pair.sync.pause();
    await pair.clock.run(100);
    pair.follower.mediaTime = 2.07; // ran off on its own while the leader stood at 0
    pair.sync.pause();
    await pair.clock.run(200);
    expect(pair.follower.currentTime).toBe(0);
  });

  it.each([
    ["leader", followerHoldDistance(FRAME)],
    ["follower", leaderHoldDistance(FRAME)],
  ] as const)("keeps the pair together while the %s runs out of data as it plays", async (side, mostApart) => {
    const pair = pairOf(20);
    pair.sync.play();
    await pair.clock.run(1000);
    const stalled = pair[side];
    stalled.decodeSpeed = 0;
    const stalledAt = stalled.currentTime;
    const drifts: number[] = [];
    await pair.clock.run(1000, () => drifts.push(Math.abs(pair.drift())));
    expect(Math.max(...drifts)).toBeLessThanOrEqual(mostApart + 0.02);
    expect(pair.statuses.at(-1)).toBe("buffering");
    stalled.decodeSpeed = Number.POSITIVE_INFINITY;
    await pair.clock.run(1500);
    expect(stalled.currentTime - stalledAt).toBeGreaterThan(0.5);
    expect(Math.abs(pair.drift())).toBeLessThanOrEqual(FRAME);
    expect(pair.statuses.at(-1)).toBe("playing");
  });

  it("goes on from a seek with both sides, and stands on it when paused", async () => {
    const pair = pairOf();
    pair.sync.play();
    await pair.clock.run(500);
    pair.sync.seek(2);
    await pair.clock.run(400);
    expect(pair.leader.currentTime).toBeGreaterThan(2.1);
    expect(Math.abs(pair.drift())).toBeLessThanOrEqual(FRAME);
    expect(pair.statuses.at(-1)).toBe("playing");

    pair.sync.pause();
    await pair.clock.run(200);
    pair.sync.seek(0.75);
    await pair.clock.run(200);
    expect([pair.leader.currentTime, pair.follower.currentTime]).toEqual([0.75, 0.75]);
    expect(pair.times.at(-1)).toBe(0.75);
  });

  it("loops a pair back to its start with both sides together", async () => {
    const pair = pairOf(3);
    pair.follower.duration = 2.96;
    pair.sync.play();
    await pair.clock.run(3200);
    expect(pair.leader.currentTime).toBeLessThan(1);
    expect(pair.times).toContain(0);
    const drifts: number[] = [];
    await pair.clock.run(500, () => drifts.push(Math.abs(pair.drift())));
    expect(Math.max(...drifts.slice(20))).toBeLessThanOrEqual(FRAME);
    expect(pair.leader.paused || pair.follower.paused).toBe(false);
  });

  it.each([
    ["NotAllowedError", 1, "paused"],
    ["AbortError", 0, "buffering"],
  ])("a start refused with %s is reported %s times", async (name, refusals, status) => {
    const pair = pairOf();
    pair.leader.refuse = name;
    pair.sync.play();
    await pair.clock.run(100);
    expect(pair.refusals()).toBe(refusals);
    expect(pair.statuses.at(-1)).toBe(status);
  });

  it("starts again a pair that says it plays but stands still", async () => {
    const pair = pairOf(20);
    pair.leader.standsStillOnce = true;
    pair.sync.play();
    await pair.clock.run(STUCK_MS + 1500);
    expect(pair.leader.currentTime).toBeGreaterThan(0.5);
    expect(Math.abs(pair.drift())).toBeLessThanOrEqual(FRAME);
  });

  it("does not let one side run while the other is still loading", async () => {
    const pair = pairOf();
    pair.follower.readyState = 1;
    pair.sync.play();
    await pair.clock.run(800);
    expect(pair.leader.currentTime).toBe(0);
    expect(pair.statuses.at(-1)).toBe("buffering");
    pair.follower.readyState = 4;
    await pair.clock.run(600);
    expect(pair.leader.currentTime).toBeGreaterThan(0.3);
    expect(Math.abs(pair.drift())).toBeLessThanOrEqual(FRAME);
    expect(pair.statuses.at(-1)).toBe("playing");
  });

  it.each([
    [true, false, 0],
    [false, false, 0],
    [true, true, 1],
    [false, true, 1],
  ])("asks again for a seek that does not finish (playing: %s, only a reload helps: %s)", async (playing, reload, loads) => {
    const pair = pairOf();
    if (playing) pair.sync.play();
    await pair.clock.run(200);
    pair.follower.nextSeekSticks = true;
    pair.follower.stuckSeeksFinishWhenReloaded = reload;
    pair.sync.seek(1.5);
    await pair.clock.run(2 * STUCK_MS + 600);
    expect(pair.follower.seeking).toBe(false);
    expect(pair.follower.loads).toBe(loads);
    expect(pair.follower.currentTime).toBeCloseTo(playing ? pair.leader.currentTime : 1.5, 1);
    expect(pair.statuses.at(-1) ?? "paused").toBe(playing ? "playing" : "paused");
  });

  it("lets go of both players when disposed", async () => {
    const pair = pairOf();
    pair.sync.play();
    await pair.clock.run(300);
    pair.sync.dispose();
    expect(pair.leader.paused && pair.follower.paused).toBe(true);
    expect(pair.leader.listenerCount() + pair.follower.listenerCount()).toBe(0);
    const at = pair.leader.currentTime;
    await pair.clock.run(300);
    expect(pair.leader.currentTime).toBe(at);
  });
});
