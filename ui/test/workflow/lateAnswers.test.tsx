// The user acts faster than the back end answers: probes settle out of order or after the user
// moved on, renders settle after Cancel, Cancel itself hangs. Every call stays pending in the fake
// shell until the test settles it, in the order the test chooses.
import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeShell, sdVideo } from "../fakeShell";
import { button, dropVideo, flush, renderApp } from "../renderApp";

const previewResult = { original_path: "/t/original_3s.mp4", enhanced_path: "/t/enhanced_3s.mp4", duration: 3, output_width: 1280, output_height: 960 };
const shownName = () => document.querySelector(".file-name__text")?.textContent ?? null;

async function drop(shell: FakeShell, path: string) {
  await act(async () => shell.emit("shell.drag-drop", { type: "drop", paths: [path], position: { x: 0, y: 0 } }));
  await flush();
}

async function settle(run: () => void) {
  await act(async () => run());
  await flush();
}

async function readyApp(shell = new FakeShell()) {
  await renderApp(shell);
  await dropVideo(shell, sdVideo());
  shell.hold("probe_video");
  return shell;
}

/** A finished full render shown in the comparison, the source played to 20 s. */
async function fullComparison(shell: FakeShell) {
  fireEvent.click(button("Start Upscale (2×)"));
  await flush();
  await settle(() => shell.resolve("upscale_video", "/o/family_2x.mp4"));
  fireEvent.click(button("Compare Before & After"));
  await flush();
  const original = screen.getByTestId("original-player") as HTMLVideoElement;
  original.currentTime = 20;
  fireEvent.timeUpdate(original);
}

describe("only the latest load becomes the source", () => {
  it.each([
    ["the older probe answers last", [1, 0]],
    ["the older probe answers first", [0, 1]],
  ])("two drops: %s", async (_, order) => {
    const shell = await readyApp();
    await drop(shell, "/m/slow.mov");
    await drop(shell, "/m/quick.mov");
    const answers = [sdVideo("/m/slow.mov"), sdVideo("/m/quick.mov")];
    for (const index of order) await settle(() => shell.resolve("probe_video", answers[index], index + 1));
    expect(shownName()).toBe("quick.mov");
  });

  it("a probe that answers after Remove brings nothing back, nor does its failure", async () => {
    const shell = await readyApp();
    await drop(shell, "/m/late.mov");
    await drop(shell, "/m/broken.mov");
    fireEvent.click(button("Remove video"));
    await settle(() => shell.resolve("probe_video", sdVideo("/m/late.mov")));
    await settle(() => shell.reject("probe_video", "ffprobe failed"));
    expect(screen.getByText("Drop video here to restore")).toBeInTheDocument();
  });

  it("a drop after Upscale This Video Further wins over the finished file's probe", async () => {
    const shell = await readyApp();
    await fullComparison(shell);
    fireEvent.click(button(/Upscale This Video Further/));
    await flush();
    await drop(shell, "/m/dropped.mov");
    await settle(() => shell.resolve("probe_video", sdVideo("/m/dropped.mov"), 2));
    await settle(() => shell.resolve("probe_video", sdVideo("/o/family_2x.mp4"), 1));
    expect(shownName()).toBe("dropped.mov");
  });

  it("the sample's probe does not overwrite a file dropped meanwhile", async () => {
    const shell = await readyApp();
    fireEvent.click(button("Remove video"));
    fireEvent.click(button(/Try with sample video/));
    await flush();
    await drop(shell, "/m/dropped.mov");
    await settle(() => shell.resolve("probe_video", sdVideo("/m/dropped.mov"), 2));
    await settle(() => shell.reject("probe_video", "Input file does not exist", 1));
    expect(shownName()).toBe("dropped.mov");
  });
});

describe("a render's outcome after Cancel changes nothing visible", () => {
  it("a cancelled preview that succeeds opens no comparison", async () => {
    const shell = await readyApp();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    await settle(() => shell.resolve("render_preview", previewResult));
    expect(screen.queryByText("Before / After Comparison")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("source-player")).toBeInTheDocument();
  });

  it("a cancelled full render that succeeds leaves the shown preview pair a preview", async () => {
    const shell = await readyApp();
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    await settle(() => shell.resolve("render_preview", previewResult));
    fireEvent.click(button("Start Full Upscale (2×)"));
    await flush();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    await settle(() => shell.resolve("upscale_video", "/o/family_2x.mp4"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("3s Quick Preview")).toBeInTheDocument();
    expect(screen.queryByText("Full Video AI Restored")).toBeNull();
    expect(screen.queryByRole("button", { name: /Upscale This Video Further/ })).toBeNull();
    expect(button("Start Full Upscale (2×)")).toBeEnabled();
  });

  it("Cancel closes the dialog at once while cancel_render hangs, and nothing flashes as a failure", async () => {
    const shell = await readyApp();
    shell.hold("cancel_render");
    fireEvent.click(button("Start Upscale (2×)"));
    await flush();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(button("Start Upscale (2×)")).toBeEnabled();
    expect(shell.callsOf("cancel_render")).toEqual([{}]);

    await settle(() => shell.reject("upscale_video", "Render cancelled by user"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText("Render cancelled by user")).toBeNull();
    await settle(() => shell.reject("cancel_render", "busy"));
    expect(console.warn).toHaveBeenCalledWith("Cancel invoke failed:", "busy");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("a new video starts at 0", () => {
  it("when the source changes before the previous one's metadata arrived", async () => {
    const shell = await readyApp();
    await fullComparison(shell);
    fireEvent.click(button(/Upscale This Video Further/));
    await flush();
    await settle(() => shell.resolve("probe_video", { ...sdVideo("/o/family_2x.mp4"), width: 1280, height: 960 }));
    const player = screen.getByTestId("source-player") as HTMLVideoElement;
    expect(player).toHaveAttribute("src", shell.convertFileSrc("/o/family_2x.mp4"));
    fireEvent(player, new Event("loadedmetadata"));
    expect(player.currentTime).toBe(0);
    expect(screen.getByText("00:00:00 / 01:15:15")).toBeInTheDocument();
  });
});

describe("chip label before the back end names the chip", () => {
  it.each([
    ["linux", "never answers", "VHS & Home Video • CPU"],
    ["linux", "fails", "VHS & Home Video • CPU"],
    ["macos", "never answers", "VHS & Home Video • Apple Silicon"],
  ] as const)("on %s, when the capabilities call %s: %s", async (platform, outcome, subtitle) => {
    const shell = new FakeShell(platform);
    if (outcome === "fails") shell.fail("get_system_capabilities", "no chip");
    else shell.hold("get_system_capabilities");
    await readyApp(shell);
    fireEvent.click(button(/3s Quick Preview/));
    await flush();
    expect(within(screen.getByRole("dialog")).getByText(subtitle)).toBeInTheDocument();
  });
});
