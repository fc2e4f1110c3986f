// Space plays or pauses; Command/Control+Enter starts the full render.
import { useEffect } from "react";

export interface ShortcutHandlers {
  togglePlay(): void;
  startFullRender(): void;
}

/** Which shortcut a key press means, or null. Key presses in input elements (sliders) are left alone. */
export function shortcutFor(event: Pick<KeyboardEvent, "key" | "code" | "metaKey" | "ctrlKey" | "target">): keyof ShortcutHandlers | null {
  const target = event.target as Element | null;
  if (target && typeof target.tagName === "string" && target.tagName === "INPUT") return null;
  if (event.code === "Space" || event.key === " ") return "togglePlay";
  if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) return "startFullRender";
  return null;
}

export function useKeyboardShortcuts(handlers: ShortcutHandlers): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const shortcut = shortcutFor(event);
      if (!shortcut) return;
      event.preventDefault();
      void handlers[shortcut]();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [handlers]);
}
