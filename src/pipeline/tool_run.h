#pragma once
// Running a tool to its end, quietly: no input, output discarded, its error output kept so that a
// failure can say why.

#include <string>
#include <variant>
#include <vector>

#include "platform/child_process.h"

namespace kestrova::pipeline {

struct ToolSpawnFailed {
  std::string error;
};
struct ToolWaitFailed {
  std::string error;
};
struct ToolExited {
  platform::ExitStatus status;
  std::string error_line;  // the tool's last line of error output, if any
};
using ToolRun = std::variant<ToolSpawnFailed, ToolWaitFailed, ToolExited>;

ToolRun run_tool(const std::string& program, std::vector<std::string> args);

}  // namespace kestrova::pipeline
