// Real input for a window test: keys and pointer moves through xdotool on the test's own X server,
// aimed at page elements located through WebDriver. (WebKit's GTK WebDriver cannot send input.)

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class WindowInput {
  constructor(desktop, win) {
    this.desktop = desktop;
    this.win = win;
    this.id = null;
  }

  async windowId() {
    if (this.id === null) {
      const found = await this.desktop.run("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Kestrova$"]);
      this.id = found.trim().split("\n")[0];
    }
    return this.id;
  }

  async origin() {
    const text = await this.desktop.xdotool("getwindowgeometry", await this.windowId());
    const [, x, y] = text.match(/Position: (-?\d+),(-?\d+)/);
    return { x: Number(x), y: Number(y) };
  }

  // Screen position of a point inside the first element matching `selector`: `at` is a fraction
  // of its width and height.
  async pointIn(selector, at = { x: 0.5, y: 0.5 }) {
    const rect = await this.win.execute(
      "const node = document.querySelector(arguments[0]); if (!node) return null; const r = node.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };",
      [selector],
    );
    if (!rect) throw new Error(`no element ${selector} on the page`);
    const origin = await this.origin();
    return { x: Math.round(origin.x + rect.x + rect.w * at.x), y: Math.round(origin.y + rect.y + rect.h * at.y) };
  }

  // Key presses go to the window, which gets the keyboard focus first.
  async keys(...names) {
    await this.desktop.xdotool("windowfocus", "--sync", await this.windowId()).catch(() => {});
    for (const name of names) await this.desktop.xdotool("key", "--clearmodifiers", name);
  }

  async moveTo(point) {
    await this.desktop.xdotool("mousemove", point.x, point.y);
  }

  async click(selector, at) {
    await this.moveTo(await this.pointIn(selector, at));
    await sleep(150);
    await this.desktop.xdotool("click", 1);
  }

  // Presses at `from`, moves in small steps to `to` and releases there.
  async drag(from, to, steps = 8) {
    await this.moveTo(from);
    await sleep(150);
    await this.desktop.xdotool("mousedown", 1);
    for (let i = 1; i <= steps; i++) {
      await this.moveTo({ x: Math.round(from.x + ((to.x - from.x) * i) / steps), y: Math.round(from.y + ((to.y - from.y) * i) / steps) });
      await sleep(40);
    }
    await this.desktop.xdotool("mouseup", 1);
  }

  // The visible windows titled `title` (the native dialogs).
  async windowsTitled(title) {
    const found = await this.desktop.xdotool("search", "--onlyvisible", "--name", `^${title}$`).catch(() => "");
    return found.split("\n").filter((id) => id.trim() !== "");
  }
}
