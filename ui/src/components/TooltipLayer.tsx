import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { tooltipPlacement } from "./tooltipPlacement";

// The page draws its own tooltips (the text of an element's data-tooltip) instead of the web
// view's, which the desktop cuts off at the window's edges: one tooltip at a time, always inside
// the window, following its element's text while it shows.

const SHOW_DELAY_MS = 450;
const ANCHOR = "[data-tooltip]";

interface Shown {
  anchor: Element;
  text: string;
}

const anchorOf = (target: EventTarget | null) => (target instanceof Element ? target.closest(ANCHOR) : null);
const textOf = (anchor: Element) => anchor.getAttribute("data-tooltip") ?? "";

function focusVisible(element: Element): boolean {
  try {
    return element.matches(":focus-visible");
  } catch {
    return false;
  }
}

export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const tipRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let hovered: Element | null = null; // the element under the pointer that has a tooltip
    let current: Element | null = null; // the one whose tooltip shows
    let timer: ReturnType<typeof setTimeout> | undefined;
    let watch: MutationObserver | null = null;

    const hide = () => {
      clearTimeout(timer);
      timer = undefined;
      watch?.disconnect();
      watch = null;
      current = null;
      setShown(null);
    };
    const show = (anchor: Element) => {
      hide();
      const text = textOf(anchor);
      if (text === "" || !anchor.isConnected) return;
      current = anchor;
      // A new text (a folder was just chosen) shows at once.
      watch = new MutationObserver(() => {
        if (current === anchor) setShown({ anchor, text: textOf(anchor) });
      });
      watch.observe(anchor, { attributes: true, attributeFilter: ["data-tooltip"] });
      setShown({ anchor, text });
    };
    const showSoon = (anchor: Element) => {
      clearTimeout(timer);
      timer = setTimeout(() => show(anchor), SHOW_DELAY_MS);
    };

    // The pointer over an element with a tooltip shows it after a moment. After a press, or when
    // the window was away (a native dialog), it comes back once the pointer moves again.
    const onPointer = (event: MouseEvent) => {
      const anchor = anchorOf(event.target);
      if (anchor !== hovered) {
        hovered = anchor;
        if (current && current !== anchor) hide();
        clearTimeout(timer);
        timer = undefined;
      }
      if (anchor && !current && timer === undefined) showSoon(anchor);
    };
    const onPress = () => hide();
    const onFocusIn = (event: FocusEvent) => {
      const anchor = anchorOf(event.target);
      if (anchor && anchor === event.target && focusVisible(anchor)) show(anchor);
    };
    const onFocusOut = (event: FocusEvent) => {
      if (current && current === event.target && current !== hovered) hide();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") hide();
    };
    const onLeaveWindow = () => {
      hovered = null;
      hide();
    };
    // The element went away under its tooltip (its view closed).
    const check = setInterval(() => {
      if (current && !current.isConnected) hide();
    }, 250);

    document.addEventListener("mouseover", onPointer);
    document.addEventListener("mousemove", onPointer);
    document.addEventListener("mousedown", onPress, true);
    document.addEventListener("focusin", onFocusIn);
    document.addEventListener("focusout", onFocusOut);
    document.addEventListener("keydown", onKey, true);
    document.documentElement.addEventListener("mouseleave", onLeaveWindow);
    window.addEventListener("blur", onLeaveWindow);
    window.addEventListener("resize", hide);
    return () => {
      hide();
      clearInterval(check);
      document.removeEventListener("mouseover", onPointer);
      document.removeEventListener("mousemove", onPointer);
      document.removeEventListener("mousedown", onPress, true);
      document.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("focusout", onFocusOut);
      document.removeEventListener("keydown", onKey, true);
      document.documentElement.removeEventListener("mouseleave", onLeaveWindow);
      window.removeEventListener("blur", onLeaveWindow);
      window.removeEventListener("resize", hide);
    };
  }, []);

  // Placed once its size is known, before it is painted.
  useLayoutEffect(() => {
    const tip = tipRef.current;
    if (!shown || !tip) {
      setPlace(null);
      return;
    }
    const anchor = shown.anchor.getBoundingClientRect();
    const size = tip.getBoundingClientRect();
    setPlace(
      tooltipPlacement(
        { left: anchor.left, top: anchor.top, width: anchor.width, height: anchor.height },
        { width: size.width, height: size.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [shown]);

  if (!shown) return null;
  return (
    <div
      ref={tipRef}
      className="tooltip"
      role="tooltip"
      data-testid="tooltip"
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: "hidden" }}
    >
      {shown.text}
    </div>
  );
}
