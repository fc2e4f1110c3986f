#pragma once
// The command line: the headless subcommands run here; without one, the caller opens the window.

#include <optional>
#include <string>
#include <variant>

namespace kestrova::cli {

// What the command line asks for when it names no subcommand: the window.
struct WindowRequest {
  std::optional<std::string> video_path;  // opened at start when given
  bool automation = false;                // let WebKit's WebDriver drive the window (tests)
};

// The process exit status of a subcommand that has run, or the window to open.
using CommandLineOutcome = std::variant<int, WindowRequest>;

// Parses the command line and runs the headless subcommand it names (probe, ipc, render,
// preview, --help, --version).
CommandLineOutcome run_command_line(int argc, char** argv);

}  // namespace kestrova::cli
