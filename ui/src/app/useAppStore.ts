// useReducer with a synchronous view of the latest state, so that actions started from events
// (two quick clicks, a key press) see what the previous action did before React re-renders.
import { useCallback, useReducer, useRef } from "react";
import { appReducer, initialAppState, type AppAction, type AppState } from "./appState";
import { loadExportDir } from "../features/export/exportDirStorage";

export interface AppStore {
  state: AppState;
  dispatch: (action: AppAction) => void;
  latest: () => AppState;
}

/** `chipName`: the label shown until the back end names the chip. */
export function useAppStore(chipName: string): AppStore {
  const [state, reactDispatch] = useReducer(appReducer, null, () => initialAppState(loadExportDir(), chipName));
  const latestRef = useRef(state);
  const dispatch = useCallback((action: AppAction) => {
    latestRef.current = appReducer(latestRef.current, action);
    reactDispatch(action);
  }, []);
  const latest = useCallback(() => latestRef.current, []);
  return { state, dispatch, latest };
}
