// Process entry: name the process, then hand over to the command line.

#include "cli/command_line.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  kestrova::platform::set_program_name("Kestrova");
  return kestrova::cli::run_command_line(argc, argv);
}
