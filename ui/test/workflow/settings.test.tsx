import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeShell, hdVideo, sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";

const card = (title: RegExp) => button(title);
const tileValue = (caption: string) => screen.getByText(caption).nextElementSibling?.textContent;

describe("presets and settings", () => {
  it("marks the selected preset and sends it with its deinterlace flag", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    expect(card(/VHS & Home Video/)).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(card(/Cartoons & Anime/));
    expect(card(/Cartoons & Anime/)).toHaveAttribute("aria-pressed", "true");
    expect(card(/VHS & Home Video/)).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    expect(shell.callsOf("upscale_video")[0]).toMatchObject({ preset: "anime", deinterlace: false, targetFps: null });
  });

  it("shows the scale options with sizes and tooltips, and the target tiles", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    expect(button("2× (1280×960)")).toHaveAttribute("data-tooltip", "Scale video 2x to 1280×960");
    expect(button("4× (2560×1920)")).toHaveAttribute("data-tooltip", "Scale video 4x to 2560×1920");
    fireEvent.click(button("4× (2560×1920)"));
    expect(button("4× (2560×1920)")).toHaveAttribute("aria-pressed", "true");
    expect(tileValue("Target Output")).toBe("2560 × 1920");
    expect(tileValue("Target FPS")).toBe("30.0 FPS");
    expect(tileValue("Scale")).toBe("4×");
    expect(button("Start Upscale (4×)")).toBeInTheDocument();
  });

  it("switches to frame-rate options under motion smoothing and keeps the scale", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    fireEvent.click(button("4× (2560×1920)"));
    fireEvent.click(card(/Smooth 60 FPS/));
    expect(button("60 FPS")).toHaveAttribute("aria-pressed", "true");
    expect(button("60 FPS")).toHaveAttribute("data-tooltip", "Smooth video to standard 60.0 FPS");
    expect(button("120 FPS")).toHaveAttribute("data-tooltip", "Interpolate to 120 FPS for ProMotion / 120Hz displays");
    fireEvent.click(button("2× FPS (59.9)"));
    expect(button("2× FPS (59.9)")).toHaveAttribute("data-tooltip", "Double frame rate to 59.9 FPS");
    expect(tileValue("Target FPS")).toBe("59.9 FPS");
    expect(tileValue("Target Output")).toBe("640 × 480");
    expect(tileValue("Engine")).toBe("RIFE v4.6");
    fireEvent.click(button("Start Smoothing (60 FPS)"));
    await flush();
    expect(shell.callsOf("upscale_video")[0]).toMatchObject({ preset: "fps60", scale: 4, deinterlace: false });
    expect(shell.callsOf("upscale_video")[0].targetFps).toBeCloseTo(59.94, 10);
    expect(screen.getByText("Smoothing...")).toBeInTheDocument();
  });
});

describe("advisories", () => {
  it("HD source under low-res: switch to VHS turns deinterlacing on", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, hdVideo());
    fireEvent.click(card(/Old Phone/));
    const d = within(screen.getByRole("dialog"));
    expect(d.getByText("HD Video Detected")).toBeInTheDocument();
    expect(d.getByText("1920×1080 Resolution")).toBeInTheDocument();
    fireEvent.click(d.getByRole("button", { name: /Switch to VHS \(Recommended\)/ }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(card(/VHS & Home Video/)).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    expect(shell.callsOf("upscale_video")[0]).toMatchObject({ preset: "vhs", deinterlace: true });
  });

  it("HD source under low-res: keep leaves low-res without deinterlacing", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, hdVideo());
    fireEvent.click(card(/Old Phone/));
    fireEvent.click(button("Keep Old Phone / Low-Res"));
    expect(card(/Old Phone/)).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    expect(shell.callsOf("upscale_video")[0]).toMatchObject({ preset: "lowres", deinterlace: false });
  });

  it("loading an HD video while low-res is selected opens the HD advisory", async () => {
    const { shell } = await renderApp();
    fireEvent.click(card(/Old Phone/));
    await dropVideo(shell, hdVideo());
    expect(screen.getByText("HD Video Detected")).toBeInTheDocument();
  });

  it("4× under low-res waits for the advisory", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    fireEvent.click(card(/Old Phone/));
    fireEvent.click(button("4× (2560×1920)"));
    expect(screen.getByText("4× Upscale on Low-Res Source")).toBeInTheDocument();
    expect(screen.getByText("Quality Advisory")).toBeInTheDocument();
    expect(button("2× (1280×960)")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(button("Proceed with 4×"));
    expect(button("4× (2560×1920)")).toHaveAttribute("aria-pressed", "true");
  });

  it("selecting low-res at 4× asks, and switching sets 2×", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    fireEvent.click(button("4× (2560×1920)"));
    fireEvent.click(card(/Old Phone/));
    fireEvent.click(button("Switch to 2× (Recommended)"));
    expect(button("2× (1280×960)")).toHaveAttribute("aria-pressed", "true");
  });
});

describe("export folder", () => {
  it("is chosen by dialog, remembered, sent, and reset", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    expect(screen.getByTestId("export-tile")).toHaveAttribute("data-tooltip", "Save to same folder as input video (Click to change)");
    expect(tileValue("Export To")).toBe("Same folder");
    shell.answer("shell.open_dialog", "/Volumes/Media/Out/");
    fireEvent.click(screen.getByText("Export To"));
    await flush();
    expect(shell.callsOf("shell.open_dialog")).toEqual([{ directory: true, multiple: false, title: "Select Export Folder" }]);
    expect(window.localStorage.getItem("kestrova_export_dir")).toBe("/Volumes/Media/Out/");
    expect(tileValue("Export To")).toBe("Out");
    expect(screen.getByTestId("export-tile")).toHaveAttribute("data-tooltip", "Save to: /Volumes/Media/Out/ (Click to change)");
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    expect(shell.callsOf("upscale_video")[0].outputPath).toBe("/Volumes/Media/Out/");
    await act(async () => shell.reject("upscale_video", "x"));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));

    fireEvent.click(button("Reset to same folder"));
    expect(window.localStorage.getItem("kestrova_export_dir")).toBeNull();
    expect(tileValue("Export To")).toBe("Same folder");
    expect(shell.callsOf("shell.open_dialog")).toHaveLength(1); // the reset did not open the dialog
  });

  it("starts from the stored folder", async () => {
    window.localStorage.setItem("kestrova_export_dir", "/");
    const { shell } = await renderApp(new FakeShell());
    await dropVideo(shell, sdVideo());
    expect(tileValue("Export To")).toBe("Folder");
  });

  it("logs a failed folder dialog and keeps the folder", async () => {
    const { shell } = await renderApp();
    await dropVideo(shell, sdVideo());
    shell.fail("shell.open_dialog", "denied");
    fireEvent.click(screen.getByText("Export To"));
    await flush();
    expect(console.warn).toHaveBeenCalledWith("Folder picker error:", "denied");
    expect(tileValue("Export To")).toBe("Same folder");
  });
});
