import { describe, expect, it } from "vitest";
import { tooltipPlacement } from "./tooltipPlacement";

const viewport = { width: 1240, height: 840 };
const tip = { width: 200, height: 30 };

describe("where a tooltip goes", () => {
  it.each([
    ["below its element, centred", { left: 500, top: 100, width: 40, height: 20 }, { left: 420, top: 126 }],
    ["kept off the right edge", { left: 1190, top: 30, width: 30, height: 28 }, { left: 1032, top: 64 }],
    ["kept off the left edge", { left: 0, top: 30, width: 30, height: 28 }, { left: 8, top: 64 }],
    ["above an element at the bottom", { left: 600, top: 790, width: 100, height: 40 }, { left: 550, top: 754 }],
  ])("%s", (_label, anchor, place) => {
    const placed = tooltipPlacement(anchor, tip, viewport);
    expect(placed).toEqual(place);
    expect(placed.left).toBeGreaterThanOrEqual(0);
    expect(placed.left + tip.width).toBeLessThanOrEqual(viewport.width);
    expect(placed.top + tip.height).toBeLessThanOrEqual(viewport.height);
  });

  it("stays inside a window too small for it to go below or above", () => {
    const placed = tooltipPlacement({ left: 10, top: 10, width: 20, height: 60 }, { width: 300, height: 60 }, { width: 280, height: 100 });
    expect(placed).toEqual({ left: 8, top: 32 });
  });
});
