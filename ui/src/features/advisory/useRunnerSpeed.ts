// The preset's measured speed while an advisory wants it; measured once per preset for as long as
// the page lives (the computer does not get faster), never twice at the same time.
import { useEffect, useRef, useState } from "react";
import { measureRenderSpeed } from "../../bridge/commands";
import type { RunnerSpeed } from "../../bridge/records";

export type RunnerSpeedState = { status: "idle" } | { status: "measuring" } | { status: "known"; speed: RunnerSpeed } | { status: "failed" };

const IDLE: RunnerSpeedState = { status: "idle" };

export function useRunnerSpeed(preset: string | null): RunnerSpeedState {
  const measured = useRef(new Map<string, Promise<RunnerSpeed>>());
  const [state, setState] = useState<RunnerSpeedState>(IDLE);

  useEffect(() => {
    if (preset === null) {
      setState(IDLE);
      return;
    }
    let current = true;
    let pending = measured.current.get(preset);
    if (!pending) {
      pending = measureRenderSpeed(preset);
      measured.current.set(preset, pending);
      // A failed measurement may be tried again the next time.
      pending.catch(() => measured.current.delete(preset));
    }
    setState({ status: "measuring" });
    pending.then(
      (speed) => current && setState({ status: "known", speed }),
      () => current && setState({ status: "failed" }),
    );
    return () => {
      current = false;
    };
  }, [preset]);

  return state;
}
