/*
 * Starts children, follows them to their end and collects their output. StreamSetup prepares the
 * descriptors, spawn launches the program with them, and the resulting ChildProcess owns the pid
 * until wait or try_wait reaps it and stores the status. That stored status is what turns
 * running() false and stops further signals. A process-wide set of pids is filled by spawn and
 * emptied by the two waits, so that kill_live_children can reach children whose owners it does not
 * know.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "platform/os_error.h"
#include "platform/platform.h"
#include "platform/process_launch.h"
#include "platform/spawn_lock.h"

namespace kestrova::platform {
namespace {

using core::make_error;

// The children that are alive right now, so that a last-resort exit can kill them. Guarded by
// its mutex; entries are added at spawn and removed when the child is reaped.
class LiveChildren {
 public:
  void add(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.insert(pid);
  }
  void remove(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.erase(pid);
  }
  void kill_all() {
    std::lock_guard lock(mutex_);
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
  }

 private:
  std::mutex mutex_;
  std::set<pid_t> pids_;
};

// Built on first use and shared by the whole process; the language makes that first construction
// thread-safe.
LiveChildren& live_children() {
  static LiveChildren children;
  return children;
}

// Exit code 3 gives exited true and code 3; death by SIGKILL leaves exited false and code 0 with
// signal 9, which is why success() tests both exited and code.
ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

// The descriptors a child gets for its standard streams, and the parent's ends of the pipes made
// for it. The child's ends are closed in the parent once the child has started.
class StreamSetup {
 public:
  // Connects child descriptor `target`; returns the parent's end of a pipe when one is made.
  Result<UniqueFd> connect(StreamMode mode, int target) {
    switch (mode) {
      case StreamMode::Inherit:
        streams_[static_cast<std::size_t>(target)] = kInheritStream;
        return UniqueFd();
      case StreamMode::Null:
        streams_[static_cast<std::size_t>(target)] = kNullDeviceStream;
        return UniqueFd();
      case StreamMode::Pipe: {
        auto pipe = make_pipe();
        if (!pipe) return make_error(pipe.error());
        // Standard input flows towards the child, so the child reads and the parent writes; for
        // targets 1 and 2 the ends swap.
        UniqueFd& child_end = target == 0 ? pipe.value().read : pipe.value().write;
        UniqueFd& parent_end = target == 0 ? pipe.value().write : pipe.value().read;
        streams_[static_cast<std::size_t>(target)] = child_end.get();
        // Held here because the number stored in streams_ must stay open until the launch has used
        // it.
        child_ends_.push_back(std::move(child_end));
        return std::move(parent_end);
      }
    }
    return UniqueFd();
  }

  const std::array<int, 3>& streams() const { return streams_; }
  void close_child_ends() { child_ends_.clear(); }

 private:
  std::array<int, 3> streams_{kInheritStream, kInheritStream, kInheritStream};
  std::vector<UniqueFd> child_ends_;
};

}  // namespace

std::mutex& spawn_lock() {
  static std::mutex lock;
  return lock;
}

Result<ChildProcess> ChildProcess::spawn(const SpawnOptions& options) {
  StreamSetup setup;
  auto in = setup.connect(options.stdin_mode, 0);
  if (!in) return make_error(in.error());
  auto out = setup.connect(options.stdout_mode, 1);
  if (!out) return make_error(out.error());
  auto err = setup.connect(options.stderr_mode, 2);
  if (!err) return make_error(err.error());

  // The pointers borrow from options, which outlives the launch. The two extra slots are for the
  // program name and the closing null: two arguments make four entries.
  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  LaunchPlan plan{options.program.c_str(), argv.data(), setup.streams(), options.own_process_group,
                  options.end_with_parent};
  std::unique_lock lock(spawn_lock());
  auto launched = launch_process(plan);
  lock.unlock();
  // Done before the result is examined, so both outcomes release them. If the parent kept a write
  // end open, its own reads from that pipe would never see end of file.
  setup.close_child_ends();
  if (const auto* failure = std::get_if<LaunchFailure>(&launched)) return make_error(os_error_text(failure->code));
  pid_t pid = std::get<pid_t>(launched);
  live_children().add(pid);
  return ChildProcess(pid, std::move(out.value()), std::move(err.value()));
}

ChildProcess::ChildProcess(pid_t pid, UniqueFd out, UniqueFd err)
    : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}

// The source is left with pid -1, so running() is false there and its destructor does not kill the
// child that has just changed owner.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must end before its pid is overwritten, or nothing would reap it. The
    // self-assignment test above keeps an object from killing its own child.
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

void ChildProcess::kill_and_reap() {
  if (!running()) return;
  kill();
  (void)wait();
}

// The first success is stored and later calls return it, because a reaped pid no longer belongs to
// this child and must not be waited for again.
Result<ExitStatus> ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  // A signal handler running in this thread can interrupt the call without the child having ended,
  // so EINTR only means trying again.
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return make_error(last_os_error_text());
  }
  live_children().remove(pid_);
  status_ = decode_status(raw);
  return *status_;
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  if (status_) return std::optional<ExitStatus>(*status_);
  int raw = 0;
  pid_t result = ::waitpid(pid_, &raw, WNOHANG);
  while (result < 0 && errno == EINTR) result = ::waitpid(pid_, &raw, WNOHANG);
  if (result < 0) return make_error(last_os_error_text());
  // With WNOHANG, zero means the child exists but has not ended; nothing is stored, and a later
  // call asks again.
  if (result == 0) return std::optional<ExitStatus>();
  live_children().remove(pid_);
  status_ = decode_status(raw);
  return std::optional<ExitStatus>(*status_);
}

// Sends the signal without reaping; wait or try_wait still has to collect the status. The
// running() test matters because the system may give a reaped pid to another process.
void ChildProcess::kill() {
  if (running()) ::kill(pid_, SIGKILL);
}

void ChildProcess::pause() {
  if (running()) ::kill(pid_, SIGSTOP);
}

void ChildProcess::resume() {
  if (running()) ::kill(pid_, SIGCONT);
}

// Overrides whatever stream modes the caller set. Both pipes are polled together, since reading
// one to its end first could leave the child blocked on the other once that is full. An early
// return drops the ChildProcess, which kills and reaps the child.
Result<CapturedOutput> run_and_capture(SpawnOptions options) {
  options.stdin_mode = StreamMode::Null;
  options.stdout_mode = StreamMode::Pipe;
  options.stderr_mode = StreamMode::Pipe;
  auto spawned = ChildProcess::spawn(options);
  if (!spawned) return make_error(spawned.error());
  ChildProcess& child = spawned.value();

  CapturedOutput captured;
  std::array<pollfd, 2> fds{pollfd{child.stdout_pipe().get(), POLLIN, 0}, pollfd{child.stderr_pipe().get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&captured.out, &captured.err};
  std::array<char, 8192> buffer{};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Hang-ups and errors count as events too, so a pipe closed without data still reaches the
      // read below, which then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        // poll skips negative descriptors, so a finished stream stays in the array without waking
        // the loop. The UniqueFd in the child still owns the real descriptor and closes it.
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  // Both streams have finished by now. A descendant that inherited a pipe can hold the loop above
  // open after the child itself has ended.
  auto status = child.wait();
  if (!status) return make_error(status.error());
  captured.status = status.value();
  return captured;
}

void kill_live_children() { live_children().kill_all(); }

}  // namespace kestrova::platform
