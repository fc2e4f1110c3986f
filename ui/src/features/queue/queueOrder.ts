// Moving an item to another place in the queue, from the keyboard and by dragging.

export interface MoveKey {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/**
 * The new place of the item at `index` (of `count`) for a key press on it: Alt+Up and Alt+Down move
 * it by one, Alt+Home and Alt+End to the top and the bottom. null: the key moves nothing.
 */
export function keyboardMoveTarget(event: MoveKey, index: number, count: number): number | null {
  if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  let target: number;
  switch (event.key) {
    case "ArrowUp":
      target = index - 1;
      break;
    case "ArrowDown":
      target = index + 1;
      break;
    case "Home":
      target = 0;
      break;
    case "End":
      target = count - 1;
      break;
    default:
      return null;
  }
  target = Math.min(count - 1, Math.max(0, target));
  return target === index ? null : target;
}

/**
 * Where a dragged item lands: `middles` are the vertical middles of the items as listed (the dragged
 * one included, at `from`); the item goes before the first other item whose middle lies below the
 * pointer. The answer is the item's new index once it is taken out and put back.
 */
export function dropTarget(pointerY: number, middles: readonly number[], from: number): number {
  let before = middles.length;
  for (let i = 0; i < middles.length; i += 1) {
    if (i !== from && pointerY < middles[i]) {
      before = i;
      break;
    }
  }
  return before > from ? before - 1 : before;
}

/** What a screen reader hears after a move. */
export const movedAnnouncement = (name: string, index: number, count: number) => `${name} moved to position ${index + 1} of ${count}.`;
