import { describe, expect, it } from "vitest";
import { shortenMiddle } from "./middleEllipsis";

// A stand-in for the font: every character is one unit wide.
const fitsIn = (width: number) => (text: string) => Array.from(text).length <= width;

describe("shortening a path in its middle", () => {
  const path = "/home/ana/Videos/Restored/Family tapes 1994/family_1994_kestrova_vhs_2x.mp4";
  it.each([
    [200, path],
    [path.length, path],
    // The file name stays whole while it takes at most three quarters of what is kept.
    [60, "/home/ana/Videos/Restored/F\u2026/family_1994_kestrova_vhs_2x.mp4"],
    [45, "/home/ana/Vi\u2026/family_1994_kestrova_vhs_2x.mp4"],
    // Too narrow for the whole name: a quarter of the beginning, three quarters of the end.
    [21, "/home\u2026rova_vhs_2x.mp4"],
    [2, "\u20264"],
    [1, "\u2026"],
  ])("in %s characters reads %s", (width, shown) => {
    const result = shortenMiddle(path, fitsIn(width));
    expect(result).toBe(shown);
    expect(Array.from(result).length).toBeLessThanOrEqual(Math.max(width, 1));
  });

  it("keeps as much as fits", () => {
    for (const width of [10, 33, 47, 71]) expect(Array.from(shortenMiddle(path, fitsIn(width))).length).toBe(width);
  });

  it("never cuts a character in half", () => {
    const shown = shortenMiddle("/Fotos/\u{1F3A5}\u{1F3A5}\u{1F3A5}\u{1F3A5}\u{1F3A5}\u{1F3A5}/Sommer \u{1F31E}.mp4", fitsIn(12));
    expect(shown).toBe("/F\u2026mer \u{1F31E}.mp4");
    expect(shown).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
  });
});
