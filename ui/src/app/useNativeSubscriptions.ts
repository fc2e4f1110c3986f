// What the page asks of the native side once it starts, released again when it is torn down.
import { useEffect } from "react";
import * as commands from "../bridge/commands";
import type { Unlisten } from "../bridge/ipc";
import type { AppAction } from "./appState";

/**
 * Holds an unlisten function that may arrive after teardown; in that case it is called at once,
 * so a subscription that was still being set up never outlives the page.
 */
export class SubscriptionSlot {
  private unlisten: Unlisten | null = null;
  private released = false;

  attach(unlisten: Unlisten): void {
    if (this.released) unlisten();
    else this.unlisten = unlisten;
  }

  release(): void {
    this.released = true;
    this.unlisten?.();
    this.unlisten = null;
  }
}

export function useNativeSubscriptions(dispatch: (action: AppAction) => void, onDroppedPaths: (paths: string[]) => void): void {
  useEffect(() => {
    let active = true;
    commands
      .getSystemCapabilities()
      .then((caps) => {
        if (active && caps && typeof caps.chip_name === "string" && caps.chip_name !== "") {
          dispatch({ type: "capabilitiesLoaded", chipName: caps.chip_name });
        }
      })
      .catch(() => {});

    const progress = new SubscriptionSlot();
    commands
      // A queue item's progress goes to the queue; the single render's dialog never sees it.
      .listenRenderProgress(({ progress: record, itemId }) =>
        dispatch(itemId === null ? { type: "progressReceived", progress: record } : { type: "queueProgressReceived", itemId, progress: record }),
      )
      .then((unlisten) => progress.attach(unlisten))
      .catch(() => {});

    const notices = new SubscriptionSlot();
    commands
      .listenRenderNotice((message, itemId) =>
        dispatch(itemId === null ? { type: "renderNoticeReceived", message } : { type: "queueNoticeReceived", itemId, message }),
      )
      .then((unlisten) => notices.attach(unlisten))
      .catch(() => {});

    const queue = new SubscriptionSlot();
    commands
      .listenQueueChanged((record) => dispatch({ type: "queueChanged", record }))
      .then((unlisten) => queue.attach(unlisten))
      .catch(() => {});

    const drops = new SubscriptionSlot();
    import("../bridge/webview")
      .then(({ subscribeNativeDrop }) => subscribeNativeDrop((paths) => onDroppedPaths(paths)))
      .then((unlisten) => drops.attach(unlisten))
      .catch(() => {});

    return () => {
      active = false;
      progress.release();
      notices.release();
      queue.release();
      drops.release();
    };
  }, [dispatch, onDroppedPaths]);
}
