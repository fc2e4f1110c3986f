#pragma once

namespace kestrova::cli {

// Parses the command line and runs what it asks for: the window (no subcommand) or one of the
// headless subcommands. Returns the process exit status.
int run_command_line(int argc, char** argv);

}  // namespace kestrova::cli
