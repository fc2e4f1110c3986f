#include "pipeline/tool_run.h"

namespace kestrova::pipeline {

ToolRun run_tool(const std::string& program, std::vector<std::string> args) {
  auto child = platform::ChildProcess::spawn({.program = program, .args = std::move(args)});
  if (!child) return ToolSpawnFailed{child.error()};
  auto status = child.value().wait();
  if (!status) return ToolWaitFailed{status.error()};
  return ToolExited{status.value()};
}

}  // namespace kestrova::pipeline
