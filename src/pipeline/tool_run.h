#pragma once
// Running a tool to its end with inherited standard streams.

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
};
using ToolRun = std::variant<ToolSpawnFailed, ToolWaitFailed, ToolExited>;

ToolRun run_tool(const std::string& program, std::vector<std::string> args);

}  // namespace kestrova::pipeline
