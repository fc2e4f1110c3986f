import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipLayer } from "./TooltipLayer";

function page() {
  render(
    <>
      <button type="button" data-tooltip="Save to same folder">
        Export
      </button>
      <span>plain</span>
      <TooltipLayer />
    </>,
  );
  return screen.getByRole("button", { name: "Export" });
}

const tooltip = () => screen.queryByRole("tooltip");

describe("the page's tooltip", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows after a moment on hover, and goes when the pointer leaves", () => {
    const anchor = page();
    fireEvent.mouseOver(anchor);
    expect(tooltip()).toBeNull();
    act(() => vi.advanceTimersByTime(500));
    expect(tooltip()).toHaveTextContent("Save to same folder");
    fireEvent.mouseOver(screen.getByText("plain"));
    expect(tooltip()).toBeNull();
  });

  it("follows its element's text at once, as when a folder has just been chosen", async () => {
    const anchor = page();
    fireEvent.mouseOver(anchor);
    act(() => vi.advanceTimersByTime(500));
    await act(async () => anchor.setAttribute("data-tooltip", "Save to: /Volumes/Media/Out/"));
    expect(tooltip()).toHaveTextContent("Save to: /Volumes/Media/Out/");
  });

  it("goes on a press and comes back with the new text when the pointer moves again", () => {
    const anchor = page();
    fireEvent.mouseOver(anchor);
    act(() => vi.advanceTimersByTime(500));
    fireEvent.mouseDown(anchor);
    expect(tooltip()).toBeNull();
    anchor.setAttribute("data-tooltip", "Save to: /srv/out/");
    fireEvent.mouseMove(anchor);
    act(() => vi.advanceTimersByTime(500));
    expect(tooltip()).toHaveTextContent("Save to: /srv/out/");
  });

  it("goes with Escape", () => {
    const anchor = page();
    fireEvent.mouseOver(anchor);
    act(() => vi.advanceTimersByTime(500));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(tooltip()).toBeNull();
  });
});

describe("native tooltips", () => {
  const sources = import.meta.glob<string>(["../**/*.tsx", "!../**/*.test.tsx"], { query: "?raw", import: "default", eager: true });
  it("no element of the page carries a title, which the web view would show cut off at the window's edges", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(10);
    const found = Object.entries(sources).flatMap(([path, text]) => [...text.matchAll(/<[a-z][a-z0-9]*\b[^>]*\stitle=[{"]/g)].map(() => path));
    expect(found).toEqual([]);
  });
});
