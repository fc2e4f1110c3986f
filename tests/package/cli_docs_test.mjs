// The manual page and the shell completions describe the command line the program really has:
// every command and option that `kestrova ... --help` lists is in each of them, the manual page
// renders without a warning, and each shell completes what a user types as it should.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const executable = requiredEnv("KESTROVA_EXECUTABLE");
const sources = join(requiredEnv("KESTROVA_SOURCE_DIR"), "packaging", "linux");
const manualPage = join(requiredEnv("KESTROVA_PACKAGING_BUILD_DIR"), "kestrova.1");
const completions = {
  bash: join(sources, "completions", "kestrova.bash"),
  zsh: join(sources, "completions", "_kestrova"),
  fish: join(sources, "completions", "kestrova.fish"),
};

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run this test through ctest)`);
  return value;
}

function run(program, args, options = {}) {
  const result = spawnSync(program, args, { encoding: "utf8", timeout: 30000, ...options });
  if (result.error) throw result.error;
  return result;
}

// The commands and options `kestrova --help` and each command's help list.
function commandLine() {
  const help = run(executable, ["--help"]).stdout;
  const commands = [...help.split("Subcommands:")[1].matchAll(/^ {2}([a-z][a-z-]*) /gm)].map((match) => match[1]);
  const optionsOf = (text) => [...new Set([...text.matchAll(/(?:^|[ ,])(--[a-z][a-z-]*)/gm)].map((match) => match[1]))];
  const table = { "": optionsOf(help.split("Subcommands:")[0]) };
  for (const command of commands) table[command] = optionsOf(run(executable, [command, "--help"]).stdout);
  return table;
}

test("every command and option of the help is in the manual page and in each completion", () => {
  const table = commandLine();
  assert.ok(Object.keys(table).length >= 7, `found the commands ${Object.keys(table)}`);
  assert.ok(table.render.includes("--no-resume") && table.render.includes("--output"), "the help was read");
  // groff writes "-" as "\-" in the page's source.
  const documents = {
    "manual page": readFileSync(manualPage, "utf8").replaceAll("\\-", "-"),
    "bash completion": readFileSync(completions.bash, "utf8"),
    "zsh completion": readFileSync(completions.zsh, "utf8"),
    // fish names a long option "-l name".
    "fish completion": readFileSync(completions.fish, "utf8").replace(/ -l ([a-z][a-z-]*)/g, " --$1"),
  };
  const missing = [];
  for (const [document, text] of Object.entries(documents)) {
    for (const [command, options] of Object.entries(table)) {
      if (command && !new RegExp(`\\b${command}\\b`).test(text)) missing.push(`${document}: command ${command}`);
      for (const option of options) {
        if (!new RegExp(`${option}(?![a-z-])`).test(text)) missing.push(`${document}: ${command || "kestrova"} ${option}`);
      }
    }
  }
  assert.deepEqual(missing, []);
});

test("the manual page renders without a warning and names its version", () => {
  const rendered = run("groff", ["-man", "-ww", "-z", "-rCHECKSTYLE=3", manualPage]);
  assert.equal(rendered.status, 0);
  assert.equal(rendered.stderr, "");
  const version = run(executable, ["--version"]).stdout.trim().split(" ")[1];
  assert.match(readFileSync(manualPage, "utf8"), new RegExp(`"Kestrova ${version.replaceAll(".", "\\.")}"`));
  const text = run("man", ["-l", "-P", "cat", manualPage], { env: { ...process.env, MANWIDTH: "80", LC_ALL: "C.UTF-8" } });
  assert.equal(text.status, 0, text.stderr);
  for (const heading of ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS", "FILES"]) {
    assert.match(text.stdout, new RegExp(`^${heading}$`, "m"));
  }
});

// What each shell offers after the typed words; a trailing blank asks for the next word.
const completionCases = [
  { typed: "kestrova ren", offers: ["render"], not: ["preview"] },
  { typed: "kestrova render --pre", offers: ["--preset"], not: ["--at"] },
  { typed: "kestrova render --preset ", offers: ["vhs", "lowres", "anime", "fps60"], not: [] },
  { typed: "kestrova render --scale ", offers: ["2", "4"], not: [] },
  { typed: "kestrova render --fps ", offers: ["60", "2x", "120"], not: [] },
  { typed: "kestrova render --no-", offers: ["--no-resume", "--no-deinterlace", "--no-ivtc", "--no-reuse"], not: [] },
  { typed: "kestrova preview --a", offers: ["--at"], not: ["--no-resume"] },
  { typed: "kestrova status --j", offers: ["--json"], not: [] },
];

const bashDriver = `
source /usr/share/bash-completion/bash_completion
source "$1"
COMP_LINE="$2"; COMP_POINT=\${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ "$COMP_LINE" == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$(( \${#COMP_WORDS[@]} - 1 ))
_kestrova kestrova "\${COMP_WORDS[COMP_CWORD]}" "\${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\\n' "\${COMPREPLY[@]}"
`;

// An interactive zsh on a pseudo-terminal, asked to complete with Tab; its listing is the answer.
const zshDriver = `
zmodload zsh/zpty
zpty z 'zsh -f -i'
zpty -w z "PS1='%% '; fpath=($1 \\$fpath); autoload -Uz compinit; compinit -u -D; zstyle ':completion:*' menu no; unsetopt beep; print READY"
out=""
for i in {1..100}; do zpty -r -t z chunk && out+=$chunk; [[ $out == *READY* ]] && break; sleep 0.05; done
zpty -w -n z "$2"$'\\t'
out=""
for i in {1..40}; do zpty -r -t z chunk && out+=$chunk; sleep 0.05; done
print -r -- "$out"
zpty -d z
`;

// Each shell runs in an empty folder, so that no file name is offered beside the words.
function offered(shell, typed) {
  const folder = mkdtempSync(join(tmpdir(), `kestrova-${shell}-`));
  try {
    return offeredIn(folder, shell, typed);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

function offeredIn(folder, shell, typed) {
  if (shell === "bash") return run("bash", ["-c", bashDriver, "bash", completions.bash, typed], { cwd: folder }).stdout.split("\n");
  if (shell === "fish") {
    const script = `source ${JSON.stringify(completions.fish)}; complete -C ${JSON.stringify(typed)}`;
    return run("fish", ["--no-config", "-c", script], { cwd: folder }).stdout.split("\n").map((line) => line.split("\t")[0]);
  }
  {
    copyFileSync(completions.zsh, join(folder, "_kestrova"));
    const screen = run("zsh", ["-f", "-c", zshDriver, "zsh", folder, typed], { cwd: folder }).stdout;
    // What the terminal shows, without its control sequences: the completed word or the listing.
    const shown = screen.replace(/\x1b\[[0-9;?]*[A-Za-z]/g, " ").replace(/[\r\x08]/g, " ");
    return shown.slice(shown.lastIndexOf("READY") + 5).split(/\s+/);
  }
}

for (const shell of ["bash", "zsh", "fish"]) {
  test(`${shell} completes commands, options and their values`, () => {
    for (const { typed, offers, not } of completionCases) {
      const words = offered(shell, typed);
      // zsh completes a single match in place ("kestrova render --pre" becomes "--preset").
      for (const word of offers) assert.ok(words.includes(word), `${shell}: "${typed}" should offer ${word}; got ${words.filter(Boolean).join(" ")}`);
      for (const word of not) assert.ok(!words.includes(word), `${shell}: "${typed}" should not offer ${word}`);
    }
  });
}
