// Moving the window from the page's own background, since the title bar lies over the content.
import type { MouseEvent as ReactMouseEvent } from "react";
import { startWindowDragging } from "../../bridge/commands";

/** Presses on these never move the window (workspace, root and drop zone). */
export const WORKSPACE_DRAG_EXCLUSIONS = "button, input, a, select, video, [role='button'], [data-no-window-drag]";
/** The sidebar's shorter list: its preset cards are buttons already. */
export const SIDEBAR_DRAG_EXCLUSIONS = "button, input, a, [role='button']";

export function startsWindowDrag(button: number, target: EventTarget | null, exclusions: string): boolean {
  if (button !== 0) return false;
  if (!(target instanceof Element)) return true;
  return target.closest(exclusions) === null;
}

function dragHandler(exclusions: string) {
  return (event: ReactMouseEvent) => {
    if (!startsWindowDrag(event.button, event.target, exclusions)) return;
    // Handled here; an outer drag region must not ask a second time.
    event.stopPropagation();
    startWindowDragging().catch((error: unknown) => console.warn("Drag error:", error));
  };
}

export const onWorkspaceDragPress = dragHandler(WORKSPACE_DRAG_EXCLUSIONS);
export const onSidebarDragPress = dragHandler(SIDEBAR_DRAG_EXCLUSIONS);
