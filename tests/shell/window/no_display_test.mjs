// Without a display the window cannot open: one clear line pointing to the headless commands,
// exit status 1, no crash and no flood of toolkit warnings.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { executable } from "./desktop_session.mjs";

function runWithout(env, args = []) {
  return spawnSync(executable, args, { env, encoding: "utf8", timeout: 30000 });
}

const cases = [
  { what: "no display variables", env: {} },
  { what: "an X display that does not exist", env: { DISPLAY: ":239" } },
  { what: "a Wayland socket that does not exist", env: { WAYLAND_DISPLAY: "kestrova-test-none", XDG_RUNTIME_DIR: "/tmp" } },
];

for (const { what, env } of cases) {
  test(`without a display (${what}) kestrova says so in one line and exits with 1`, () => {
    for (const args of [[], ["/tmp/some video.mp4"]]) {
      const run = runWithout({ PATH: process.env.PATH, HOME: process.env.HOME ?? "/tmp", ...env }, args);
      assert.equal(run.signal, null, "ended by a signal");
      assert.equal(run.status, 1);
      const lines = run.stderr.split("\n").filter((line) => line.trim() !== "");
      assert.equal(lines.length, 1, `stderr was:\n${run.stderr}`);
      assert.match(lines[0], /no display/);
      assert.match(lines[0], /kestrova probe/);
      assert.match(lines[0], /kestrova ipc/);
      assert.equal(run.stdout, "");
    }
  });
}

test("the headless commands still work without a display", () => {
  const run = spawnSync(executable, ["ipc"], {
    env: { PATH: process.env.PATH, HOME: process.env.HOME ?? "/tmp" },
    input: '{"id":1,"cmd":"cancel_render","args":{}}\n',
    encoding: "utf8",
    timeout: 30000,
  });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout.trim(), '{"id":1,"ok":null}');
});
