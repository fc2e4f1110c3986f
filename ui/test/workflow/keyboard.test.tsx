import { act, fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { FakeShell, sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";

const previewResult = { original_path: "/t/kestrova_preview_1/original_3s.mp4", enhanced_path: "/t/kestrova_preview_1/enhanced_3s.mp4", duration: 3, output_width: 1280, output_height: 960 };
const escape = () => fireEvent.keyDown(window, { key: "Escape", code: "Escape" });
const controlO = () => fireEvent.keyDown(window, { key: "o", code: "KeyO", ctrlKey: true });

async function withVideo() {
  const { shell } = await renderApp(new FakeShell("linux"));
  await dropVideo(shell, sdVideo());
  return shell;
}

describe("Escape", () => {
  it("closes the advisory as its dismiss button does, and focus goes back", async () => {
    await withVideo();
    fireEvent.click(button(/Old Phone/));
    const scale4 = button("4× (2560×1920)");
    scale4.focus();
    fireEvent.click(scale4);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("4× Upscale on Low-Res Source")).toBeInTheDocument();
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: /Switch to 2×/ }));
    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
    // Dismissing the 4× advisory proceeds with 4×.
    expect(button("4× (2560×1920)")).toHaveAttribute("aria-pressed", "true");
    expect(document.activeElement).toBe(button("4× (2560×1920)"));
  });

  it("closes a failed render's dialog", async () => {
    const shell = await withVideo();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await act(async () => shell.reject("render_preview", "ffmpeg failed: boom"));
    await flush();
    expect(within(screen.getByRole("dialog")).getByText("Preview Failed")).toBeInTheDocument();
    expect(document.activeElement).toBe(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));
    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("family_1994.mov")).toBeInTheDocument();
  });

  it("leaves the comparison for the source, and does nothing while a render runs", async () => {
    const shell = await withVideo();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    escape();
    expect(within(screen.getByRole("dialog")).getByText("Rendering 3s Preview")).toBeInTheDocument();
    expect(shell.callsOf("cancel_render")).toHaveLength(0);
    await act(async () => shell.resolve("render_preview", previewResult));
    await flush();
    expect(screen.getByText("Before / After Comparison")).toBeInTheDocument();
    escape();
    expect(screen.queryByText("Before / After Comparison")).toBeNull();
    expect(screen.getByTestId("source-player")).toBeInTheDocument();
  });

  it("closes a notice first, with the dialog under it still open", async () => {
    const shell = await withVideo();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    await act(async () => shell.resolve("upscale_video", "/m/family_2x.mp4"));
    await flush();
    shell.fail("show_in_finder", "Failed to open finder: no file manager answered (the folder opener exited with status 3)");
    fireEvent.click(button("Show in Folder"));
    await flush();
    expect(screen.getByText("Show in Folder Did Not Work")).toBeInTheDocument();
    escape();
    expect(screen.queryByText("Show in Folder Did Not Work")).toBeNull();
    expect(screen.getByText("Upscale Complete")).toBeInTheDocument();
  });
});

describe("Control+O", () => {
  it("opens the file dialog, also from the empty window, but not over a dialog", async () => {
    const { shell } = await renderApp(new FakeShell("linux"));
    shell.hold("shell.open_dialog");
    controlO();
    await flush();
    expect(shell.callsOf("shell.open_dialog")).toHaveLength(1);
    await act(async () => shell.resolve("shell.open_dialog", null));
    await dropVideo(shell, sdVideo());
    fireEvent.click(button(/Old Phone/));
    fireEvent.click(button("4× (2560×1920)"));
    controlO();
    await flush();
    expect(shell.callsOf("shell.open_dialog")).toHaveLength(1);
  });
});

describe("focus", () => {
  it("the drop zone is a button the keyboard reaches and presses", async () => {
    const user = userEvent.setup();
    const { shell } = await renderApp(new FakeShell("linux"));
    shell.answer("shell.open_dialog", null);
    // The four preset cards, the queue's settings button, then the drop zone.
    await user.tab();
    await user.tab();
    await user.tab();
    await user.tab();
    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: /Drop video here to restore/ }));
    await user.keyboard("{Enter}");
    await flush();
    expect(shell.callsOf("shell.open_dialog")).toEqual([expect.objectContaining({ directory: false })]);
    await user.tab();
    expect(document.activeElement).toBe(button(/Try with sample video/));
  });

  it("Tab stays inside a dialog", async () => {
    const user = userEvent.setup();
    await withVideo();
    fireEvent.click(button(/Old Phone/));
    fireEvent.click(button("4× (2560×1920)"));
    const dialog = screen.getByRole("dialog");
    const seen = new Set<Element | null>();
    for (let i = 0; i < 6; i++) {
      await user.tab();
      seen.add(document.activeElement);
    }
    expect([...seen].every((element) => dialog.contains(element))).toBe(true);
    expect(seen.size).toBe(3); // close, dismiss, confirm
  });
});

describe("reveal and copy", () => {
  it("offers the whole path to copy when no file manager answers", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const shell = await withVideo();
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    const path = "/m/Restored videos of the summer/family_1994_kestrova_vhs_2x.mp4";
    await act(async () => shell.resolve("upscale_video", path));
    await flush();
    shell.fail("show_in_finder", "Failed to open finder: no file manager answered (the folder opener exited with status 3)");
    fireEvent.click(button("Show in Folder"));
    await flush();
    const notice = screen.getAllByRole("dialog").at(-1)!;
    expect(within(notice).getByText("no file manager answered (the folder opener exited with status 3)")).toBeInTheDocument();
    const copy = within(notice).getByRole("button", { name: "Copy path" });
    expect(document.activeElement).toBe(copy);
    await act(async () => fireEvent.click(copy));
    expect(writeText).toHaveBeenCalledWith(path);
    expect(within(notice).getByRole("button", { name: "Copied" })).toBeInTheDocument();
  });
});
