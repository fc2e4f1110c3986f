#pragma once
// Runs a program to completion with its output captured, for tests and benchmarks.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrova::upscaler::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
  double seconds = 0;        // wall-clock time
  long peak_memory_kib = 0;  // the child's peak resident set size
};

// The program is started directly from the argument vector (no shell); a bare name is looked up
// along PATH. Throws when it cannot start.
ProgramResult run_program(const std::vector<std::string>& command, const std::filesystem::path& working_directory = {},
                          const std::string& standard_input = {});

}  // namespace kestrova::upscaler::testing
