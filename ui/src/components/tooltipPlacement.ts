// Where the page's tooltip goes: below its element, or above it when there is no room below, and
// always inside the window.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

/** Distance between the element and its tooltip, and the least distance to the window's edges. */
export const TOOLTIP_GAP = 6;
export const WINDOW_MARGIN = 8;

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

export function tooltipPlacement(anchor: Box, tip: Size, viewport: Size): { left: number; top: number } {
  const centred = anchor.left + anchor.width / 2 - tip.width / 2;
  const left = clamp(centred, WINDOW_MARGIN, viewport.width - WINDOW_MARGIN - tip.width);
  const below = anchor.top + anchor.height + TOOLTIP_GAP;
  const above = anchor.top - TOOLTIP_GAP - tip.height;
  const fitsBelow = below + tip.height <= viewport.height - WINDOW_MARGIN;
  const top = fitsBelow || above < WINDOW_MARGIN ? below : above;
  return { left: Math.round(left), top: Math.round(clamp(top, WINDOW_MARGIN, viewport.height - WINDOW_MARGIN - tip.height)) };
}
