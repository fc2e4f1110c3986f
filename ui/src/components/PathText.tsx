import { useLayoutEffect, useRef, useState } from "react";
import { shortenMiddle } from "../format/middleEllipsis";

interface PathTextProps {
  path: string;
  className?: string;
}

/** The width `text` takes in `element`'s font, or null where the engine cannot measure it. */
function measurer(element: HTMLElement): ((text: string) => number) | null {
  const context = document.createElement("canvas").getContext?.("2d");
  if (!context) return null;
  context.font = getComputedStyle(element).font;
  return (text) => context.measureText(text).width;
}

/**
 * A path on one line: whole where it fits, else shortened in the middle. Hovering shows it whole.
 * The element must take its width from its box, not from its text (display: block).
 */
export function PathText({ path, className = "" }: PathTextProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const [shown, setShown] = useState(path);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const fit = () => {
      const width = element.clientWidth;
      const measure = measurer(element);
      setShown(measure && width > 0 ? shortenMiddle(path, (candidate) => measure(candidate) <= width) : path);
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(element);
    return () => observer.disconnect();
  }, [path]);

  return (
    <span ref={ref} className={`path-text ${className}`} data-tooltip={path} aria-label={path} data-full-path={path}>
      {shown}
    </span>
  );
}
