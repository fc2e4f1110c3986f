/*
 * Starts one child with standard input from a temporary file and its two output streams on
 * separate pipes, collects both streams, then reaps the child and reports its exit code, time and
 * memory. The order matters: the parent closes its own write ends before draining, since otherwise
 * the pipes never reach end of file, and it drains before waiting, since a child blocked on a full
 * pipe would never exit. The small owner types release descriptors and spawn actions on every way
 * out, exceptions included.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace kestrova::upscaler::testing {
namespace {

// Closes its descriptor when dropped.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  // Storing -1 makes a second call harmless: run_program closes the write ends early, and the
  // destructor must not close the same number again after it may have been reused.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Pipe(int read_end, int write_end) : read(read_end), write(write_end) {}
  Descriptor read;
  Descriptor write;
};

std::unique_ptr<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec keeps the original descriptors out of the child, which retains just the copies
  // that dup2 places on its standard streams.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  return std::make_unique<Pipe>(fds[0], fds[1]);
}

// Owns the spawn attribute objects.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// poll skips negative descriptors, so setting one to -1 retires that stream while the other
// continues. Serving both together keeps the child from stalling on one pipe while the parent
// waits on the other.
void drain(std::vector<pollfd>& fds, std::string& out, std::string& err) {
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    for (size_t i = 0; i < fds.size(); ++i) {
      // Tests for any event, not just POLLIN, because a closed pipe may report only a hang-up; the
      // read then returns 0 and retires it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0)
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR)
        fds[i].fd = -1;
    }
  }
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& command, const std::filesystem::path& working_directory,
                          const std::string& standard_input) {
  auto out_pipe = make_pipe();
  auto err_pipe = make_pipe();
  SpawnActions spawn;
  // Standard input comes from a file holding `standard_input` (empty: nothing).
  char input_name[] = "/tmp/kestrova-upscaler-input-XXXXXX";
  Descriptor input(::mkostemp(input_name, O_CLOEXEC));
  if (input.get() < 0) throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
  ::unlink(input_name);
  // The child shares this file offset, so without the seek back to 0 it would start reading at the
  // end. A short write counts as failure.
  if (::write(input.get(), standard_input.data(), standard_input.size()) !=
          static_cast<ssize_t>(standard_input.size()) ||
      ::lseek(input.get(), 0, SEEK_SET) != 0)
    throw std::runtime_error(std::string("cannot prepare standard input: ") + std::strerror(errno));
  posix_spawn_file_actions_adddup2(&spawn.actions, input.get(), STDIN_FILENO);
  if (!working_directory.empty()) posix_spawn_file_actions_addchdir_np(&spawn.actions, working_directory.c_str());
  posix_spawn_file_actions_adddup2(&spawn.actions, out_pipe->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, err_pipe->write.get(), STDERR_FILENO);
  std::vector<char*> argv;
  // The pointers refer into the command's strings, which outlive the spawn call. The command needs
  // at least one element, since argv[0] names the program to start.
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (const int error = posix_spawnp(&pid, argv[0], &spawn.actions, nullptr, argv.data(), environ); error != 0)
    throw std::runtime_error("cannot start " + command.front() + ": " + std::strerror(error));
  out_pipe->write.reset();
  err_pipe->write.reset();

  ProgramResult result;
  std::vector<pollfd> fds(2);
  fds[0] = pollfd{out_pipe->read.get(), POLLIN, 0};
  fds[1] = pollfd{err_pipe->read.get(), POLLIN, 0};
  drain(fds, result.out, result.err);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so peaks of programs run earlier do not mix in.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_memory_kib = usage.ru_maxrss;
  return result;
}

}  // namespace kestrova::upscaler::testing
