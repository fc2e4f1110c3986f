#pragma once
// `kestrova ipc` as a running program that a test talks to line by line: requests go to its
// standard input while it runs, and its answers and events are read as they come. Its standard
// error goes to a file. The program inherits the test's environment and working directory.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace kestrova::test_support {

class IpcProcess {
 public:
  // Starts `executable ipc`, its standard error into `error_file`.
  IpcProcess(const std::string& executable, const std::filesystem::path& error_file);
  // Kills the program when it still runs.
  ~IpcProcess();
  IpcProcess(const IpcProcess&) = delete;
  IpcProcess& operator=(const IpcProcess&) = delete;

  // Sends a request without waiting for its answer.
  void send(int id, const std::string& command, const core::Json& args = core::Json::object());

  // Sends a request and reads until its answer ({"id", "ok"|"err"}), which it returns; throws
  // when none comes within the time.
  core::Json request(int id, const std::string& command, const core::Json& args = core::Json::object());

  // Reads lines until one satisfies `wanted`, and returns it; throws when none comes in time.
  core::Json wait_for(const std::function<bool(const core::Json&)>& wanted,
                      std::chrono::seconds limit = std::chrono::seconds(90));

  // Every line read so far, parsed.
  const std::vector<core::Json>& seen() const { return seen_; }

  // Closes the program's input, reads what it still writes, and waits for it to end: its exit
  // status (-1 when a signal ended it).
  int finish();

 private:
  std::optional<core::Json> next_line(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::vector<core::Json> seen_;
};

// A queue-changed event's record, when the line is one.
std::optional<core::Json> queue_record_in(const core::Json& line);

}  // namespace kestrova::test_support
