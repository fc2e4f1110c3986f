// A private desktop for one window test file: its own Xvfb display, its own D-Bus session bus, its
// own XDG folders and a WebKitWebDriver that starts the real kestrova executable. stop() ends every
// process that was started, including the application and the WebKit helpers it spawned (they
// carry a marker in their environment, so none can escape).

import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { randomUUID } from "node:crypto";

export const executable = requiredEnv("KESTROVA_EXECUTABLE");

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run the window tests through ctest)`);
  return value;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts a child in a process group of its own, so the whole group can be ended at once.
function startGroup(program, args, options) {
  const child = spawn(program, args, { detached: true, ...options });
  child.on("error", () => {});
  return child;
}

function readLine(stream, what, timeoutMs = 15000) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${what}: no answer in ${timeoutMs} ms`)), timeoutMs);
    stream.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end).trim());
      }
    });
    stream.on("end", () => reject(new Error(`${what}: ended without an answer`)));
  });
}

function killGroup(child, signal) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}

// Processes whose environment carries `marker` (the application and everything it started).
function markedProcesses(marker) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(marker)) found.push(Number(entry));
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return found;
}

async function endMarked(marker) {
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    const pids = markedProcesses(marker);
    if (pids.length === 0) return;
    for (const pid of pids) {
      try {
        process.kill(pid, signal);
      } catch {
        // gone
      }
    }
    for (let i = 0; i < 30 && markedProcesses(marker).length > 0; i++) await sleep(100);
  }
}

export class DesktopSession {
  // options.workingDirectory: where the application starts (its tool lookup reads "binaries" there).
  static async start(options = {}) {
    const session = new DesktopSession();
    await session.#start(options);
    return session;
  }

  #children = [];
  #marker = `KESTROVA_TEST_RUN=${randomUUID()}`;
  #ownsHome = false;

  // options.home: XDG folders to reuse (kept by stop()); options.prepareHome(home) runs before
  // anything starts.
  async #start({ workingDirectory, home, extraEnv = {}, prepareHome }) {
    this.home = home ?? mkdtempSync(join(tmpdir(), "kestrova-window-"));
    this.#ownsHome = home === undefined;
    for (const folder of ["data", "cache", "config", "runtime", "tmp"]) mkdirSync(join(this.home, folder), { recursive: true, mode: 0o700 });
    prepareHome?.(this.home);
    this.workingDirectory = workingDirectory ?? this.home;

    const xvfb = startGroup("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    this.#children.push(xvfb);
    this.display = `:${await readLine(xvfb.stdio[3], "Xvfb")}`;

    const bus = startGroup("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    this.#children.push(bus);
    this.busAddress = await readLine(bus.stdout, "dbus-daemon");

    const [key, value] = this.#marker.split("=");
    this.env = {
      PATH: process.env.PATH,
      HOME: process.env.HOME ?? this.home,
      LANG: "C.UTF-8",
      DISPLAY: this.display,
      GDK_BACKEND: "x11",
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      XDG_DATA_HOME: join(this.home, "data"),
      XDG_CACHE_HOME: join(this.home, "cache"),
      XDG_CONFIG_HOME: join(this.home, "config"),
      XDG_RUNTIME_DIR: join(this.home, "runtime"),
      TMPDIR: join(this.home, "tmp"),  // render work folders (preview clips stay there) go with the desktop
      GTK_A11Y: "none",
      NO_AT_BRIDGE: "1",
      ...(process.env.GST_REGISTRY ? { GST_REGISTRY: process.env.GST_REGISTRY } : {}),
      ...extraEnv,
      [key]: value,
    };

    this.driverPort = await freePort();
    const driver = startGroup("WebKitWebDriver", [`--port=${this.driverPort}`], {
      stdio: ["ignore", "ignore", "pipe"],
      env: this.env,
      cwd: this.workingDirectory,
    });
    this.driverLog = "";
    driver.stderr.on("data", (chunk) => (this.driverLog += chunk));
    this.#children.push(driver);
    await this.#waitForDriver();
  }

  async #waitForDriver() {
    for (let i = 0; i < 100; i++) {
      try {
        const reply = await fetch(`http://127.0.0.1:${this.driverPort}/status`);
        if (reply.ok) return;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    throw new Error("WebKitWebDriver did not start");
  }

  // Opens the application (one WebDriver session) with extra command-line arguments; `binary` is
  // the kestrova executable to start, the build's own unless given.
  async openWindow(args = [], { binary = executable } = {}) {
    const started = Date.now();
    const reply = await this.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
          timeouts: { script: 120000, pageLoad: 60000, implicit: 0 },
        },
      },
    });
    return new WindowSession(this, reply.value.sessionId, Date.now() - started);
  }

  async request(method, path, body) {
    const reply = await fetch(`http://127.0.0.1:${this.driverPort}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await reply.json();
    if (!reply.ok) {
      const detail = data && data.value ? `${data.value.error}: ${data.value.message}` : JSON.stringify(data);
      throw new Error(`WebDriver ${method} ${path} failed: ${detail}`);
    }
    return data;
  }

  // Runs a program on this desktop (xdotool, helpers); resolves with its output.
  run(program, args, { timeoutMs = 30000 } = {}) {
    return new Promise((resolve, reject) => {
      const child = startGroup(program, args, { env: this.env, stdio: ["ignore", "pipe", "pipe"] });
      let out = "";
      let err = "";
      child.stdout.on("data", (chunk) => (out += chunk));
      child.stderr.on("data", (chunk) => (err += chunk));
      const timer = setTimeout(() => killGroup(child, "SIGKILL"), timeoutMs);
      child.on("close", (code) => {
        clearTimeout(timer);
        if (code === 0) resolve(out);
        else reject(new Error(`${program} ${args.join(" ")} exited with ${code}: ${err}`));
      });
    });
  }

  // Starts a long-running program on this desktop; it is ended by stop() at the latest.
  spawn(program, args) {
    const child = startGroup(program, args, { env: this.env, stdio: ["ignore", "pipe", "pipe"] });
    this.#children.push(child);
    return child;
  }

  // The processes started on this desktop by the driver and the application: {pid, name}.
  processes() {
    return markedProcesses(this.#marker).flatMap((pid) => {
      try {
        return [{ pid, name: basename(readlinkSync(`/proc/${pid}/exe`)) }];
      } catch {
        return [];
      }
    });
  }

  // Process ids of the application (the kestrova executable) started on this desktop.
  applicationPids() {
    return this.processes().filter((entry) => entry.name === "kestrova").map((entry) => entry.pid);
  }

  async waitForApplicationExit(timeoutMs = 15000) {
    const deadline = Date.now() + timeoutMs;
    while (this.applicationPids().length > 0) {
      if (Date.now() > deadline) throw new Error("the application did not end");
      await sleep(100);
    }
  }

  xdotool(...args) {
    return this.run("xdotool", args.map(String));
  }

  async stop() {
    for (const child of [...this.#children].reverse()) killGroup(child, "SIGTERM");
    await sleep(200);
    for (const child of this.#children) killGroup(child, "SIGKILL");
    await endMarked(this.#marker);
    if (this.#ownsHome) rmSync(this.home, { recursive: true, force: true });
  }
}

export class WindowSession {
  constructor(desktop, id, startMs) {
    this.desktop = desktop;
    this.id = id;
    this.startMs = startMs;
  }

  async command(method, path, body) {
    return (await this.desktop.request(method, `/session/${this.id}${path}`, body)).value;
  }

  // Runs `script` (a function body) in the page and returns its value.
  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // Runs `script` with a callback as its last argument; resolves with the value it is called with.
  executeAsync(script, args = []) {
    return this.command("POST", "/execute/async", { script, args });
  }

  // Awaits a promise-returning expression built by `body` (an async function body) in the page.
  // Resolves with {ok: value} or {err: value}.
  settle(body, args = []) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const args = Array.prototype.slice.call(arguments, 0, -1);
       (async (...args) => { ${body} })(...args).then((ok) => done({ ok }), (err) => done({ err }));`,
      args,
    );
  }

  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  async waitFor(predicateBody, { timeoutMs = 30000, args = [] } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (await this.execute(predicateBody, args)) return;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${predicateBody}`);
      await sleep(100);
    }
  }

  // Ends the session; the driver closes the window, which ends the application.
  async close() {
    try {
      await this.desktop.request("DELETE", `/session/${this.id}`);
    } catch (error) {
      // WebKitWebDriver asks for the window list once more after closing the window; when it asks
      // while the application is still on its way out, it reports "no such window" although
      // the window closed as asked. The application ending is what counts.
      if (!/no such window/.test(error.message)) throw error;
    }
    await this.desktop.waitForApplicationExit();
  }
}

export const ipcReady = "return !!window.__KESTROVA_IPC__ && document.readyState === 'complete';";
