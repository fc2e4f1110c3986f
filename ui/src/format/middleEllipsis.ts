// Shortening a long path in its middle, so that its beginning and its file name stay readable.

export const ELLIPSIS = "\u2026";

/**
 * `kept` characters of `chars` around an ellipsis. The end gets the file name whole (with the
 * separator before it) while that takes at most three quarters of what is kept; otherwise three
 * quarters go to the end and one to the beginning.
 */
function keepEnds(chars: string[], kept: number): string {
  const separator = Math.max(chars.lastIndexOf("/"), chars.lastIndexOf("\\"));
  const nameLength = chars.length - separator;
  const tail = nameLength <= Math.floor((kept * 3) / 4) ? Math.max(nameLength, Math.ceil(kept / 2)) : Math.ceil((kept * 3) / 4);
  const head = kept - tail;
  return chars.slice(0, head).join("") + ELLIPSIS + chars.slice(chars.length - tail).join("");
}

/**
 * The text whole when it fits, else as much of its beginning and end as fits around an ellipsis.
 * `fits` says whether a candidate fits (it is asked about longer candidates only while shorter
 * ones fit). Characters are counted as code points, so none is cut in half.
 */
export function shortenMiddle(text: string, fits: (candidate: string) => boolean): string {
  if (fits(text)) return text;
  const chars = Array.from(text);
  let low = 0;
  let high = chars.length - 1;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(keepEnds(chars, middle))) low = middle;
    else high = middle - 1;
  }
  return keepEnds(chars, low);
}
