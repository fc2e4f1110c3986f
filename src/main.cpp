// Process entry: name the process, then run the command line's subcommand or open the window.

#include <variant>

#include "cli/command_line.h"
#include "platform/platform.h"
#include "shell/window_options.h"

int main(int argc, char** argv) {
  kestrova::platform::set_program_name("Kestrova");
  auto outcome = kestrova::cli::run_command_line(argc, argv);
  if (const auto* window = std::get_if<kestrova::cli::WindowRequest>(&outcome)) {
    return kestrova::shell::run({window->video_path, window->automation});
  }
  return std::get<int>(outcome);
}
