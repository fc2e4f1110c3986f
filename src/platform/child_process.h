#pragma once
// Child processes started from argument vectors (never through a shell), each owned by exactly
// one move-only ChildProcess that kills and reaps a child still running when it is dropped.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/unique_fd.h"

namespace kestrova::platform {

using core::Result;

enum class StreamMode { Inherit, Null, Pipe };

struct SpawnOptions {
  std::string program;            // a path, or a bare name looked up along PATH
  std::vector<std::string> args;  // arguments after the program name, each passed as it is
  // A child never reads the terminal or the application's own input (the request stream of
  // `kestrova ipc`): a tool in a process group of its own that reads a terminal is stopped by it.
  StreamMode stdin_mode = StreamMode::Null;
  StreamMode stdout_mode = StreamMode::Inherit;
  StreamMode stderr_mode = StreamMode::Inherit;
  // Start the child in a process group of its own, so that a Ctrl-C typed at the terminal reaches
  // the application (which cancels cleanly) instead of killing the tool behind its back.
  bool own_process_group = true;
  // End the child when Kestrova dies, however it dies, so that no tool outlives it (a resumed
  // render must never race a leftover runner over the same folder). Off for helpers that are
  // meant to go on by themselves, such as a file manager's opener.
  bool end_with_parent = true;
};

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = 0;         // exit code when exited
  int signal = 0;       // terminating signal otherwise
  bool success() const { return exited && code == 0; }
};

class ChildProcess {
 public:
  // Errors are operating-system error texts; a program that cannot be found gives
  // "No such file or directory (os error 2)".
  static Result<ChildProcess> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }
  UniqueFd& stdout_pipe() { return stdout_; }
  UniqueFd& stderr_pipe() { return stderr_; }

  // Blocks until the child has ended.
  Result<ExitStatus> wait();
  // Never blocks: the status once the child has ended, none while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // SIGKILL; errors (such as a child that has just ended) are ignored.
  void kill();
  // Stops the child where it is (SIGSTOP) and lets it go on (SIGCONT); a stopped child can still
  // be killed.
  void pause();
  void resume();

 private:
  ChildProcess(pid_t pid, UniqueFd out, UniqueFd err);
  void kill_and_reap();

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

struct CapturedOutput {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs a program with empty standard input, captures its standard output and error in full and
// waits for it. The error is the text of a failure to start or to wait.
Result<CapturedOutput> run_and_capture(SpawnOptions options);

// Kills every child that a ChildProcess still owns (for a last-resort exit).
void kill_live_children();

}  // namespace kestrova::platform
