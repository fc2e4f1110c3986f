import { describe, expect, it } from "vitest";
import { SIDEBAR_DRAG_EXCLUSIONS, WORKSPACE_DRAG_EXCLUSIONS, startsWindowDrag } from "./windowDrag";
import { shortcutFor } from "./useKeyboardShortcuts";

function element(html: string): Element {
  const host = document.createElement("div");
  host.innerHTML = html;
  return host.querySelector("[data-target]")!;
}

describe("window dragging", () => {
  it.each([
    ["<div data-target></div>", 0, true, true],
    ["<div data-target></div>", 2, false, false],
    ["<button><span data-target></span></button>", 0, false, false],
    ["<input data-target type='range'>", 0, false, false],
    ["<a href='#'><b data-target></b></a>", 0, false, false],
    ["<div role='button'><i data-target></i></div>", 0, false, false],
    ["<video data-target></video>", 0, false, true],
    ["<div data-no-window-drag><div data-target></div></div>", 0, false, true],
    ["<select data-target></select>", 0, false, true],
  ])("%s with button %s: workspace drags %s, sidebar drags %s", (html, button, workspace, sidebar) => {
    const target = element(html);
    expect(startsWindowDrag(button, target, WORKSPACE_DRAG_EXCLUSIONS)).toBe(workspace);
    expect(startsWindowDrag(button, target, SIDEBAR_DRAG_EXCLUSIONS)).toBe(sidebar);
  });
});

describe("keyboard shortcuts", () => {
  const body = document.body;
  const slider = element("<input data-target type='range'>");
  it.each([
    [{ key: " ", code: "Space", metaKey: false, ctrlKey: false, target: body }, "togglePlay"],
    [{ key: " ", code: "Space", metaKey: false, ctrlKey: false, target: slider }, null],
    [{ key: "Enter", code: "Enter", metaKey: true, ctrlKey: false, target: body }, "startFullRender"],
    [{ key: "Enter", code: "Enter", metaKey: false, ctrlKey: true, target: body }, "startFullRender"],
    [{ key: "Enter", code: "Enter", metaKey: false, ctrlKey: false, target: body }, null],
    [{ key: "Enter", code: "Enter", metaKey: true, ctrlKey: false, target: slider }, null],
    [{ key: "a", code: "KeyA", metaKey: false, ctrlKey: false, target: body }, null],
  ])("%o means %s", (event, shortcut) => {
    expect(shortcutFor(event)).toBe(shortcut);
  });
});
