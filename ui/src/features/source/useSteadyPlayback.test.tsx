import { render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { playing } from "../../../test/setup";
import { STALL_MS, useSteadyPlayback } from "./useSteadyPlayback";

function Player({ isPlaying, onRefused = () => {} }: { isPlaying: boolean; onRefused?: () => void }) {
  const ref = useRef<HTMLVideoElement>(null);
  useSteadyPlayback(ref, isPlaying, "asset://clip", onRefused);
  return <video ref={ref} data-testid="player" />;
}

// A player that says it plays (jsdom's never does).
function playingPlayer(view: ReturnType<typeof render>, duration = 3) {
  const player = view.getByTestId("player") as HTMLVideoElement;
  Object.defineProperty(player, "paused", { get: () => !playing.get(player), configurable: true });
  Object.defineProperty(player, "duration", { value: duration, configurable: true });
  return player;
}

describe("the source player's playing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("loops by itself from the start", () => {
    const view = render(<Player isPlaying />);
    const player = playingPlayer(view);
    player.currentTime = 3;
    playing.set(player, false);
    player.dispatchEvent(new Event("ended"));
    expect(player.currentTime).toBe(0);
    expect(playing.get(player)).toBe(true);
  });

  it.each([
    [1.2, 1.2], // stands in the middle: started again where it stands
    [3.0, 0], // stands at its end without ending: from the start
  ])("starts again a player that stands at %s s although it says it plays", (at, from) => {
    const view = render(<Player isPlaying />);
    const player = playingPlayer(view);
    player.currentTime = at;
    const play = vi.mocked(HTMLMediaElement.prototype.play);
    const before = play.mock.calls.length;
    vi.advanceTimersByTime(STALL_MS - 250);
    expect(play.mock.calls.length).toBe(before);
    vi.advanceTimersByTime(1000);
    expect(play.mock.calls.length).toBe(before + 1);
    expect(player.currentTime).toBe(from);
  });

  it("leaves a paused player alone", () => {
    const view = render(<Player isPlaying={false} />);
    const player = playingPlayer(view);
    vi.advanceTimersByTime(5000);
    expect(playing.get(player)).toBe(false);
  });
});
