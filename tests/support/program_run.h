#pragma once
// Runs a program to its end with its output collected in files, independently of the process code
// under test (posix_spawnp and waitpid, nothing shared with src/platform).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::test_support {

struct ProgramRun {
  bool exited = false;
  int code = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// `argv[0]` is looked up along PATH. Standard input is `input_file`, or the null device.
ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::optional<std::filesystem::path>& input_file = std::nullopt);

}  // namespace kestrova::test_support
