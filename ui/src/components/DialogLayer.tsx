import { useEffect, useRef, type KeyboardEvent, type ReactNode } from "react";

interface DialogLayerProps {
  labelledBy: string;
  /** A change moves focus into the dialog again (its content was replaced, e.g. a render ended). */
  focusKey?: string;
  children: ReactNode;
}

const FOCUSABLE = "button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

/** The dialog's controls in Tab order. */
export function focusableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => !element.closest("[inert]"));
}

/** Moves focus into the card unless it is there already: to the control marked data-autofocus, else its first. */
function focusInto(card: HTMLElement): void {
  if (card.contains(document.activeElement)) return;
  const target = card.querySelector<HTMLElement>("[data-autofocus]") ?? focusableIn(card)[0] ?? card;
  target.focus();
}

/**
 * Full-window dimmed layer centring one dialog card. Focus moves into the card when it opens,
 * Tab stays inside it, and focus goes back where it was when it closes.
 */
export function DialogLayer({ labelledBy, focusKey, children }: DialogLayerProps) {
  const cardRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // Back where it was; when that control is gone (the view changed), to the page's workspace.
    return () => {
      const target = before?.isConnected ? before : document.querySelector<HTMLElement>("[data-focus-home]");
      target?.focus();
    };
  }, []);

  useEffect(() => {
    if (cardRef.current) focusInto(cardRef.current);
  }, [focusKey]);

  const keepTabInside = (event: KeyboardEvent) => {
    const card = cardRef.current;
    if (event.key !== "Tab" || !card) return;
    const controls = focusableIn(card);
    if (controls.length === 0) {
      event.preventDefault();
      return;
    }
    const first = controls[0];
    const last = controls[controls.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !card.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !card.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="dialog-layer" data-no-window-drag onMouseDown={(event) => event.stopPropagation()} onKeyDown={keepTabInside}>
      <div ref={cardRef} className="dialog-card" role="dialog" aria-modal="true" aria-labelledby={labelledBy} tabIndex={-1}>
        {children}
      </div>
    </div>
  );
}
