/*
 * Starts a tool, gathers its error output and turns its end into a status. Each poll drains the
 * pipe into tail_, which supplies the failure reason, and into lines_, which take_lines empties.
 * run_tool repeats poll until an outcome or a cancel, and status_of words that outcome for the
 * caller.
 */
#include "media/tool_run.h"

#include <thread>

#include "platform/stream_read.h"

namespace kestrova::media {
namespace {

constexpr std::chrono::milliseconds kLookInterval{100};
constexpr std::size_t kLongestLine = 64 * 1024;

}  // namespace

core::Status status_of(const ToolRun& run, const ToolTexts& texts) {
  if (const auto* failed = std::get_if<ToolSpawnFailed>(&run))
    return core::make_error(texts.spawn_failed + ": " + failed->error);
  if (const auto* failed = std::get_if<ToolWaitFailed>(&run)) {
    return core::make_error(texts.wait_failed.empty() ? failed->error : texts.wait_failed + ": " + failed->error);
  }
  if (std::holds_alternative<ToolStopped>(run)) return core::make_error(texts.stopped);
  const auto& exited = std::get<ToolExited>(run);
  if (!exited.status.success()) return core::make_error(with_reason(texts.failed, exited.error_line));
  return core::ok_status();
}

core::Result<RunningTool> RunningTool::start(const std::string& program, std::vector<std::string> args) {
  auto child = platform::ChildProcess::spawn({.program = program,
                                              .args = std::move(args),
                                              .stdout_mode = platform::StreamMode::Null,
                                              .stderr_mode = platform::StreamMode::Pipe});
  if (!child) return core::make_error(child.error());
  return RunningTool(std::move(child.value()));
}

// Reads with a zero wait until nothing more is there. Text without a newline waits in pending_ for
// the next read, so a line split between two reads comes out whole.
void RunningTool::collect() {
  std::string chunk;
  while (process_.stderr_pipe().valid()) {
    auto state = platform::read_available(process_.stderr_pipe(), chunk, std::chrono::milliseconds(0));
    // The pipe is dropped before the chunk is handled, so text that came with the close is still
    // kept, and the loop then ends.
    if (state == platform::ReadState::Closed) process_.stderr_pipe().reset();
    if (chunk.empty()) break;
    tail_.append(chunk);
    pending_ += chunk;
    chunk.clear();
    std::size_t newline;
    while ((newline = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      pending_.erase(0, newline + 1);
    }
    // Bounds the memory that output without newlines can take; tail_ has already received this
    // text.
    if (pending_.size() > kLongestLine) pending_.clear();
  }
}

std::optional<ToolRun> RunningTool::poll() {
  collect();
  auto polled = process_.try_wait();
  if (!polled) return ToolWaitFailed{polled.error()};
  if (!polled.value()) return std::nullopt;
  collect();  // whatever the tool wrote last is still in the pipe
  return ToolExited{*polled.value(), tail_.last_line()};
}

// Leaves lines_ empty, so each line is handed out once.
std::vector<std::string> RunningTool::take_lines() { return std::exchange(lines_, {}); }

ToolRun run_tool(const std::string& program, std::vector<std::string> args, const core::CancelFlag& cancel) {
  auto tool = RunningTool::start(program, std::move(args));
  if (!tool) return ToolSpawnFailed{tool.error()};
  while (true) {
    // The outcome is looked at before the cancel flag, so a tool that has already ended is
    // reported as exited even if a cancel came meanwhile.
    if (auto outcome = tool.value().poll()) return *outcome;
    if (cancel && core::is_cancel_requested(cancel)) {
      tool.value().stop();
      return ToolStopped{};
    }
    std::this_thread::sleep_for(kLookInterval);
  }
}

}  // namespace kestrova::media
