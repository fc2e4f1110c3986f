// A scriptable stand-in for the desktop shell's injected interface, for the page in a plain browser.
// Media paths are served by the check's own server under /media/.
(() => {
  const listeners = new Map();
  const pending = new Map();
  const calls = [];
  const config = window.__FAKE_SHELL_CONFIG__ || {};
  // A small render queue that follows the back end's rules closely enough for the page's panel:
  // items change state only by command (the check plays the renders with events).
  const queue = config.queue ? JSON.parse(JSON.stringify(config.queue)) : { paused: false, items: [] };
  let nextId = 1;
  const itemOf = (id) => {
    const item = queue.items.find((candidate) => candidate.id === id);
    if (!item) throw "No queue item with that id.";
    return item;
  };
  const startNext = () => {
    if (queue.paused || queue.items.some((item) => item.state === "rendering")) return;
    const next = queue.items.find((item) => item.state === "waiting");
    if (next) next.state = "rendering";
  };
  const answerQueue = (change) => (args) => {
    change(args);
    return JSON.parse(JSON.stringify(queue));
  };
  const queueCommands = {
    queue_list: answerQueue(() => {}),
    queue_add: answerQueue(({ inputPaths, exportDir, scale, deinterlace, preset, targetFps }) => {
      for (const inputPath of inputPaths) {
        const settings = { preset, scale, targetFps, deinterlace, ivtc: true, reuseHeldPictures: true, exportDir };
        queue.items.push({ id: `q${nextId++}`, inputPath, state: "waiting", settings, progress: null });
      }
      startNext();
    }),
    queue_update: answerQueue(({ id, settings }) => {
      const item = itemOf(id);
      if (item.state !== "waiting") throw "Only a waiting item can be changed.";
      item.settings = settings;
    }),
    queue_move: answerQueue(({ id, index }) => {
      const item = itemOf(id);
      queue.items.splice(queue.items.indexOf(item), 1);
      queue.items.splice(Math.max(0, Math.min(queue.items.length, index)), 0, item);
    }),
    queue_remove: answerQueue(({ id }) => {
      if (itemOf(id).state === "rendering") throw "Pause the queue before removing the item that is rendering.";
      queue.items = queue.items.filter((item) => item.id !== id);
    }),
    queue_pause: answerQueue(() => {
      queue.paused = true;
      for (const item of queue.items) if (item.state === "rendering") item.state = "stopped";
    }),
    queue_resume: answerQueue(() => {
      queue.paused = false;
      for (const item of queue.items) if (item.state === "stopped") item.state = "waiting";
      startNext();
    }),
    queue_retry: answerQueue(({ id }) => {
      const item = itemOf(id);
      if (item.state === "failed" || item.state === "stopped") item.state = "waiting";
      delete item.error;
      startNext();
    }),
    queue_clear_finished: answerQueue(() => {
      queue.items = queue.items.filter((item) => item.state !== "done");
    }),
  };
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
    ...queueCommands,
    "shell.open_dialog": (args) => (args.directory ? "/home/ana/Videos/Restored/" : "/fixtures/family_vhs_1994.mp4"),
  };
  // Commands listed here stay pending until the check settles them.
  const held = new Set(config.held || ["render_preview", "upscale_video"]);
  // Commands whose next call fails with the given text.
  const failing = new Map();

  window.__fakeShell = {
    calls,
    queue,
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
