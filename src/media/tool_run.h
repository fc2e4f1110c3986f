#pragma once
// Running a tool quietly: no input, output discarded, its error output kept so that a failure can
// say why. A running tool is watched without blocking, so a render can watch several at once and
// stop any of them within one look.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cancel_flag.h"
#include "core/result.h"
#include "media/error_tail.h"
#include "platform/child_process.h"

namespace kestrova::media {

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
struct ToolStopped {};  // ended because the render was cancelled
using ToolRun = std::variant<ToolSpawnFailed, ToolWaitFailed, ToolExited, ToolStopped>;

// The texts a failed tool run is reported with.
struct ToolTexts {
  std::string spawn_failed;  // followed by ": " and the system's text
  std::string wait_failed;   // followed by ": " and the system's text; empty: the system's text alone
  std::string failed;        // followed by ": " and the tool's own reason, when it gave one
  std::string stopped;       // the cancel message
};

// One place that turns a tool's outcome into the render's status.
core::Status status_of(const ToolRun& run, const ToolTexts& texts);

class RunningTool {
 public:
  // The error is the system's text of a failure to start.
  static core::Result<RunningTool> start(const std::string& program, std::vector<std::string> args);

  // Reads what the tool wrote to its error output and looks whether it has ended; never blocks.
  // None while it runs.
  std::optional<ToolRun> poll();

  // Whole lines of error output that arrived since the last call (progress lines, for instance).
  std::vector<std::string> take_lines();

  void stop() { process_.kill(); }

 private:
  explicit RunningTool(platform::ChildProcess process) : process_(std::move(process)) {}
  void collect();

  platform::ChildProcess process_;
  ErrorTail tail_;
  std::string pending_;
  std::vector<std::string> lines_;
};

// Runs a tool to its end, looking at the cancel flag (when given) every tenth of a second; a
// cancelled run is stopped at once.
ToolRun run_tool(const std::string& program, std::vector<std::string> args, const core::CancelFlag& cancel = nullptr);

}  // namespace kestrova::media
