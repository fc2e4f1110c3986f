// A scriptable stand-in for the desktop shell's injected interface, for the page in a plain browser.
// Media paths are served by the check's own server under /media/.
(() => {
  const listeners = new Map();
  const pending = new Map();
  const calls = [];
  const config = window.__FAKE_SHELL_CONFIG__ || {};
  const video = (name, width, height, fps, duration) => ({ name, path: `/fixtures/${name}`, size: 1048576, duration, fps, width, height, codec: "h264" });
  const responses = {
    get_system_capabilities: () => ({ os: "linux", arch: "x86_64", has_apple_silicon: false, chip_name: "AMD Ryzen 7 5800X" }),
    probe_video: ({ path }) => {
      if (path.includes("broken")) throw "ffprobe failed to analyze video";
      return path.includes("hd") ? video("wedding_hd.mp4", 1920, 1080, 29.97, 8) : { ...video("family_vhs_1994.mp4", 640, 480, 23.976, 8), path };
    },
    cancel_render: () => null,
    show_in_finder: () => null,
    discard_preview: () => null,
    "shell.start_dragging": () => null,
    "shell.open_dialog": (args) => (args.directory ? "/home/ana/Videos/Restored/" : "/fixtures/family_vhs_1994.mp4"),
  };
  // Commands listed here stay pending until the check settles them.
  const held = new Set(config.held || ["render_preview", "upscale_video"]);
  // Commands whose next call fails with the given text.
  const failing = new Map();

  window.__fakeShell = {
    calls,
    emit(event, payload) {
      for (const handler of listeners.get(event) || []) handler({ event, payload });
    },
    resolve(cmd, value) {
      const p = pending.get(cmd);
      pending.delete(cmd);
      if (p) p.resolve(value);
    },
    failNext(cmd, text) {
      failing.set(cmd, text);
    },
    reject(cmd, text) {
      const p = pending.get(cmd);
      pending.delete(cmd);
      if (p) p.reject(text);
    },
  };

  window.__KESTROVA_IPC__ = {
    platform: config.platform || "linux",
    samplePath: "/fixtures/demo_sample.mp4",
    convertFileSrc: (path) => `/media/${path.split("/").pop()}`,
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      if (held.has(cmd)) return new Promise((resolve, reject) => pending.set(cmd, { resolve, reject }));
      if (failing.has(cmd)) {
        const text = failing.get(cmd);
        failing.delete(cmd);
        return Promise.reject(text);
      }
      const respond = responses[cmd];
      if (!respond) return Promise.reject(`unknown command ${cmd}`);
      try {
        return Promise.resolve(respond(args));
      } catch (text) {
        return Promise.reject(text);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
  };
})();
