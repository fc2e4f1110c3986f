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
  const button = element("<button data-target>Zoom</button>");
  const key = (key: string, code: string, target: EventTarget, mods: { metaKey?: boolean; ctrlKey?: boolean; altKey?: boolean } = {}) => ({
    key,
    code,
    target,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    [key(" ", "Space", body), false, "togglePlay"],
    [key(" ", "Space", slider), false, null],
    // A clicked button (no focus ring) leaves Space to playback.
    [key(" ", "Space", button), false, "togglePlay"],
    [key(" ", "Space", body), true, null],
    [key("Enter", "Enter", body, { metaKey: true }), false, "startFullRender"],
    [key("Enter", "Enter", body, { ctrlKey: true }), false, "startFullRender"],
    [key("Enter", "Enter", body, { ctrlKey: true }), true, null],
    [key("Enter", "Enter", body), false, null],
    [key("Enter", "Enter", slider, { metaKey: true }), false, null],
    [key("o", "KeyO", body, { ctrlKey: true }), false, "openVideoDialog"],
    [key("O", "KeyO", slider, { metaKey: true }), false, "openVideoDialog"],
    [key("o", "KeyO", body, { ctrlKey: true }), true, null],
    [key("o", "KeyO", body, { ctrlKey: true, altKey: true }), false, null],
    [key("o", "KeyO", body), false, null],
    [key("Escape", "Escape", body), false, "closeTopmost"],
    [key("Escape", "Escape", body), true, "closeTopmost"],
    [key("Escape", "Escape", slider), true, "closeTopmost"],
    [key("a", "KeyA", body), false, null],
  ])("%o with a dialog shown %s means %s", (event, dialogShown, shortcut) => {
    expect(shortcutFor(event, dialogShown)).toBe(shortcut);
  });
});
