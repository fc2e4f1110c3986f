// The window's keys: Space plays or pauses, Command/Control+Enter starts the full render,
// Command/Control+Shift+Enter adds the video to the queue,
// Command/Control+O opens a video, Escape closes the dialog on top or leaves the comparison.
import { useEffect } from "react";

export interface ShortcutHandlers {
  togglePlay(): void;
  startFullRender(): void;
  addToQueue(): void;
  openVideoDialog(): void;
  closeTopmost(): void;
}

export type Shortcut = keyof ShortcutHandlers;

type KeyPress = Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "altKey" | "target"> & { shiftKey?: boolean };

/** Elements that take typed keys themselves. */
const TEXT_ENTRY = "input, textarea, select";
/** Controls that Space presses when they were reached with the keyboard. */
const PRESSABLE = "button, [role='button'], a[href]";

function matches(target: EventTarget | null, selector: string): boolean {
  return target instanceof Element && target.matches(selector);
}

/** A control the keyboard moved to, showing its focus ring; a clicked one keeps Space for playback. */
function keyboardFocused(target: EventTarget | null): boolean {
  if (!matches(target, PRESSABLE)) return false;
  try {
    return (target as Element).matches(":focus-visible");
  } catch {
    return false; // an engine without :focus-visible
  }
}

/** Which shortcut a key press means, or null. While a dialog is shown only Escape is one. */
export function shortcutFor(event: KeyPress, dialogShown: boolean): Shortcut | null {
  if (event.key === "Escape") return "closeTopmost";
  if (dialogShown || event.altKey) return null;
  const primary = event.metaKey || event.ctrlKey;
  if (primary && event.key.toLowerCase() === "o") return "openVideoDialog";
  if (matches(event.target, TEXT_ENTRY)) return null;
  if (primary && event.key === "Enter") return event.shiftKey ? "addToQueue" : "startFullRender";
  if (!primary && (event.code === "Space" || event.key === " ") && !keyboardFocused(event.target)) return "togglePlay";
  return null;
}

export function useKeyboardShortcuts(handlers: ShortcutHandlers, dialogShown: () => boolean): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.repeat) return;
      const shortcut = shortcutFor(event, dialogShown());
      if (!shortcut) return;
      event.preventDefault();
      void handlers[shortcut]();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [handlers, dialogShown]);
}
