/*
 * Runs a program as a child with pipes on its standard input and output, and exchanges one JSON
 * value per line with it. Reading goes through next_line, which gathers raw bytes in pending_ and
 * records parsed lines in seen_. The waiting methods consume lines until one fits, so a line
 * passed over by one wait is not offered to the next, though it stays in seen_. After finish the
 * object can no longer send.
 */
#include "cli/ipc_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kestrova::test_support {

IpcProcess::IpcProcess(const std::string& executable, const std::filesystem::path& error_file) {
  std::array<int, 2> to_child{};
  std::array<int, 2> from_child{};
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 stay
  // open. If the child held the write end of its own input, closing ours would not give it end of
  // file.
  if (::pipe2(to_child.data(), O_CLOEXEC) != 0 || ::pipe2(from_child.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string errors = error_file.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::array<char*, 3> argv{const_cast<char*>(executable.c_str()), const_cast<char*>("ipc"), nullptr};
  int code = ::posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The child's ends are closed in this process by now, so a read returns 0 once the program has
  // closed its output.
  input_ = to_child[1];
  output_ = from_child[0];
  if (code != 0) throw std::runtime_error("cannot start " + executable);
}

IpcProcess::~IpcProcess() {
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

std::optional<core::Json> IpcProcess::next_line(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      // One read may bring several lines or part of one; what follows the line feed stays in
      // pending_ for the next call. Buffered lines are returned even when the deadline has passed.
      core::Json line = core::Json::parse(pending_.substr(0, end));
      pending_.erase(0, end + 1);
      seen_.push_back(line);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{output_, POLLIN, 0};
    // Covers a timeout and an interrupted poll alike: the loop works out the remaining time again
    // and stops when none is left.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    std::array<char, 4096> buffer{};
    ssize_t got = ::read(output_, buffer.data(), buffer.size());
    if (got == 0) return std::nullopt;
    if (got > 0) pending_.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

void IpcProcess::send(int id, const std::string& command, const core::Json& args) {
  std::string line = core::Json{{"id", id}, {"cmd", command}, {"args", args}}.dump() + "\n";
  if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot send " + command);
  }
}

core::Json IpcProcess::request(int id, const std::string& command, const core::Json& args) {
  send(id, command, args);
  return wait_for([id](const core::Json& answer) { return answer.contains("id") && answer["id"] == id; });
}

core::Json IpcProcess::wait_for(const std::function<bool(const core::Json&)>& wanted, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (auto line = next_line(deadline)) {
    if (wanted(*line)) return *line;
  }
  throw std::runtime_error("the awaited line did not come; last seen: " +
                           (seen_.empty() ? std::string("nothing") : seen_.back().dump()));
}

int IpcProcess::finish() {
  ::close(input_);
  input_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Draining to end of file before waiting keeps the program from blocking on a full pipe and so
  // never exiting.
  while (next_line(deadline)) {
  }
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for kestrova ipc");
  }
  // Tells the destructor that the child has been reaped, so it does not signal a process id that
  // may since belong to another process.
  pid_ = -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::optional<core::Json> queue_record_in(const core::Json& line) {
  if (line.value("event", "") != "queue-changed") return std::nullopt;
  return line["payload"];
}

}  // namespace kestrova::test_support
