/*
 * Starts a tool, drains its error pipe until it closes and only then waits for the exit status, so
 * a tool that writes a lot cannot block on a full pipe. Each outcome becomes one alternative of
 * ToolRun: not started, not waited for, or ended.
 */
#include "pipeline/tool_run.h"

#include "pipeline/error_tail.h"
#include "platform/stream_read.h"

namespace kestrova::pipeline {

ToolRun run_tool(const std::string& program, std::vector<std::string> args) {
  auto child = platform::ChildProcess::spawn({.program = program,
                                              .args = std::move(args),
                                              .stdout_mode = platform::StreamMode::Null,
                                              .stderr_mode = platform::StreamMode::Pipe});
  if (!child) return ToolSpawnFailed{child.error()};
  ErrorTail tail;
  std::string chunk;
  while (platform::read_available(child.value().stderr_pipe(), chunk, std::chrono::seconds(1)) !=
         platform::ReadState::Closed) {
    tail.append(chunk);
    chunk.clear();
  }
  auto status = child.value().wait();
  if (!status) return ToolWaitFailed{status.error()};
  // Reached for a failing exit code or a signal too, so the caller has to look at the status.
  return ToolExited{status.value(), tail.last_line()};
}

}  // namespace kestrova::pipeline
