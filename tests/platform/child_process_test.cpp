// Child processes: started from argument vectors, owned by one move-only ChildProcess that kills
// and reaps a child still running when dropped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/platform.h"
#include "platform/stream_read.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::platform {
namespace {

using test_support::TempFolder;
namespace fs = std::filesystem;

// True while `pid` names a process of ours, finished or not: a zombie still counts.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The process's state letter from /proc ('Z' for a zombie), or '-' when it is gone.
char process_state(pid_t pid) {
  std::string stat;
  try {
    // A process that has been reaped has no stat file, so reading it throws and the handler
    // answers '-'.
    stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (...) {
    return '-';
  }
  // The program name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the search runs from the end. In "123 (sh) S 1" the last ')' is at index 7 and the state
  // letter at 9. Text too short for that gives '?'.
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(ChildProcessStart, MissingProgramGivesTheSystemsText) {
  // The first name is a full path, the second is looked up along the search path. Both must fail
  // in spawn itself, not later as an exit code of a child that never became the tool.
  for (const char* program : {"/nonexistent/kestrova-tool", "kestrova-no-such-tool-on-the-path"}) {
    auto child = ChildProcess::spawn({.program = program, .args = {}});
    ASSERT_FALSE(child.ok()) << program;
    EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
  }
}

TEST(ChildProcessStart, FileWithoutExecutePermissionGivesTheSystemsText) {
  TempFolder folder;
  // The content is a valid script, so the missing execute permission is what stops it.
  test_support::write_file(folder / "tool", "#!/bin/sh\nexit 0\n");
  auto child = ChildProcess::spawn({.program = (folder / "tool").string(), .args = {}});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error(), "Permission denied (os error 13)");
}

TEST(ChildProcessStart, ArgumentsArePassedAsTheyAreWithoutAShell) {
  // These are values a shell would split, expand, substitute or drop, plus a byte that is not
  // valid UTF-8.
  const std::vector<std::string> args{"a b", "\"quoted\"", "$HOME", "`id`", "*", "", "new\nline", "-n", "caf\xE9"};
  auto captured = run_and_capture({.program = "printf", .args = [&] {
                                     // printf repeats its format until the arguments run out, so
                                     // each one comes back in its own brackets and the empty one
                                     // shows as "[]". The format goes first, which also keeps "-n"
                                     // from being read as an option.
                                     std::vector<std::string> all{"[%s]"};
                                     all.insert(all.end(), args.begin(), args.end());
                                     return all;
                                   }()});
  ASSERT_TRUE(captured.ok()) << captured.error();
  std::string expected;
  for (const auto& arg : args) expected += "[" + arg + "]";
  EXPECT_EQ(captured.value().out, expected);
}

// The field that does not apply is 0: signal after a normal exit, code after a death by signal.
// That is why exited has to be checked before code.
struct StatusCase {
  const char* label;
  const char* script;
  bool exited;
  int code;
  int signal;
};

class ExitStatusDecoding : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusDecoding, TellsExitCodesFromSignals) {
  auto child = ChildProcess::spawn({.program = "/bin/sh", .args = {"-c", GetParam().script}});
  ASSERT_TRUE(child.ok()) << child.error();
  auto status = child.value().wait();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value().exited, GetParam().exited);
  EXPECT_EQ(status.value().code, GetParam().code);
  EXPECT_EQ(status.value().signal, GetParam().signal);
  // A killed child also has code 0, so success must depend on exited as well.
  EXPECT_EQ(status.value().success(), GetParam().exited && GetParam().code == 0);
  EXPECT_FALSE(child.value().running());
  // Waiting again gives the same status.
  auto again = child.value().wait();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().code, GetParam().code);
  EXPECT_EQ(again.value().signal, GetParam().signal);
}

// $$ is the shell's own process number, so the last three scripts end themselves by signal. 255 is
// the largest exit code the system passes on and must not turn negative.
INSTANTIATE_TEST_SUITE_P(Cases, ExitStatusDecoding,
                         ::testing::Values(StatusCase{"success", "exit 0", true, 0, 0},
                                           StatusCase{"code_3", "exit 3", true, 3, 0},
                                           StatusCase{"code_255", "exit 255", true, 255, 0},
                                           StatusCase{"terminated", "kill -TERM $$", false, 0, SIGTERM},
                                           StatusCase{"killed", "kill -KILL $$", false, 0, SIGKILL},
                                           StatusCase{"aborted", "kill -ABRT $$", false, 0, SIGABRT}),
                         [](const auto& test_case) { return std::string(test_case.param.label); });

TEST(ChildProcessLifetime, TryWaitNeverBlocksAndKillEndsTheChild) {
  auto child = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child.ok()) << child.error();
  // The child sleeps far longer than this call takes, so an empty result means still running,
  // which is not an error.
  auto early = child.value().try_wait();
  ASSERT_TRUE(early.ok()) << early.error();
  EXPECT_FALSE(early.value().has_value());
  EXPECT_TRUE(child.value().running());
  child.value().kill();
  auto status = child.value().wait();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status.value().exited);
  EXPECT_EQ(status.value().signal, SIGKILL);
  // The system hands out an exit status once. After wait has taken it, try_wait must answer from
  // the stored status instead of asking again.
  auto late = child.value().try_wait();
  ASSERT_TRUE(late.ok());
  ASSERT_TRUE(late.value().has_value());
  EXPECT_EQ(late.value()->signal, SIGKILL);
  // Killing a finished child is harmless.
  child.value().kill();
}

TEST(ChildProcessLifetime, DroppingARunningChildKillsAndReapsIt) {
  // The number is kept outside the block because the owner is gone when the checks run.
  pid_t pid = -1;
  {
    auto child = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
    ASSERT_TRUE(child.ok()) << child.error();
    pid = child.value().pid();
    ASSERT_TRUE(process_exists(pid));
  }
  EXPECT_FALSE(process_exists(pid)) << "state " << process_state(pid);
  // errno is cleared so that ECHILD can come from this waitpid alone. It shows that the child was
  // reaped and not just killed, since a zombie could still be waited for.
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcessLifetime, DroppingAFinishedChildLeavesNoZombie) {
  pid_t pid = -1;
  {
    auto child = ChildProcess::spawn({.program = "/bin/sh", .args = {"-c", "exit 0"}});
    ASSERT_TRUE(child.ok());
    pid = child.value().pid();
    // Give it time to end without being waited for.
    for (int i = 0; i < 500 && process_state(pid) != 'Z'; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop gives up after 500 * 10 ms. Without a zombie at this point the check after the
    // block would not prove that dropping the owner reaped it.
    EXPECT_EQ(process_state(pid), 'Z');
  }
  EXPECT_FALSE(process_exists(pid)) << "state " << process_state(pid);
}

TEST(ChildProcessLifetime, MovingHandsOverOwnership) {
  auto spawned = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(spawned.ok());
  pid_t pid = spawned.value().pid();
  // The process number and the running state travel with the move; the child itself is not
  // disturbed.
  ChildProcess moved = std::move(spawned.value());
  EXPECT_EQ(moved.pid(), pid);
  EXPECT_TRUE(moved.running());
  // The moved-from owner no longer owns anything; dropping it must not touch the child.
  { ChildProcess gone = std::move(moved); }
  EXPECT_FALSE(process_exists(pid));

  auto first = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
  auto second = ChildProcess::spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(first.ok() && second.ok());
  pid_t replaced = first.value().pid();
  // Assignment has to end the target's own child before taking over the new one, or the old sleep
  // would run on with no owner.
  first.value() = std::move(second.value());
  EXPECT_FALSE(process_exists(replaced)) << "a child replaced by assignment is killed and reaped";
}

// Both streams are read together: a child that fills one pipe while the other is being read
// does not block.
TEST(RunAndCapture, CollectsLargeOutputOnBothStreams) {
  // Each round writes 65536 bytes to standard error and then to standard output, the usual
  // capacity of a Linux pipe. Reading one stream to its end first would leave the child stuck on
  // the other. The last million bytes go to standard error alone, after standard output has fallen
  // silent.
  const char* script =
      "i=0; while [ $i -lt 40 ]; do head -c 65536 /dev/zero | tr '\\0' e >&2; head -c 65536 /dev/zero | tr '\\0' o; "
      "i=$((i+1)); done; head -c 1000000 /dev/zero | tr '\\0' e >&2; exit 4";
  auto captured = run_and_capture({.program = "/bin/sh", .args = {"-c", script}});
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_EQ(captured.value().out.size(), 40u * 65536u);
  // 40 * 65536 + 1000000 = 3621440 bytes.
  EXPECT_EQ(captured.value().err.size(), 40u * 65536u + 1000000u);
  // A single foreign letter would mean that the two streams were mixed.
  EXPECT_EQ(captured.value().out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(captured.value().err.find_first_not_of('e'), std::string::npos);
  EXPECT_TRUE(captured.value().status.exited);
  EXPECT_EQ(captured.value().status.code, 4);
}

TEST(RunAndCapture, StandardInputIsEmpty) {
  // cat copies its input until the end, so with an inherited terminal this call would wait for
  // typing.
  auto captured = run_and_capture({.program = "cat", .args = {}});
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_EQ(captured.value().out, "");
  EXPECT_TRUE(captured.value().status.success());
}

TEST(RunAndCapture, BinaryOutputIsKeptByteForByte) {
  auto captured = run_and_capture({.program = "printf", .args = {"a\\000b\\377\\n"}});
  ASSERT_TRUE(captured.ok()) << captured.error();
  // The length is given because the text holds a zero byte, where a plain literal would stop: a,
  // zero, b, 0xFF and newline make 5.
  EXPECT_EQ(captured.value().out, std::string("a\0b\xFF\n", 5));
}

TEST(RunAndCapture, MissingProgramGivesTheSystemsText) {
  auto captured = run_and_capture({.program = "/nonexistent/ffprobe", .args = {}});
  ASSERT_FALSE(captured.ok());
  // A failed start is passed on with the same text that spawn gives.
  EXPECT_EQ(captured.error(), "No such file or directory (os error 2)");
}

// The child is reaped before the call returns.
TEST(RunAndCapture, ReapsTheChild) {
  auto captured = run_and_capture({.program = "/bin/sh", .args = {"-c", "echo $$"}});
  ASSERT_TRUE(captured.ok());
  // The shell prints its own process number; stoi stops at the newline behind it.
  pid_t pid = std::stoi(captured.value().out);
  EXPECT_FALSE(process_exists(pid)) << "state " << process_state(pid);
}

// A tool never reads the terminal or the application's own input: it gets the null device.
TEST(ChildProcessStart, StandardInputIsTheNullDeviceUnlessAskedOtherwise) {
  auto child =
      ChildProcess::spawn({.program = "readlink", .args = {"/proc/self/fd/0"}, .stdout_mode = StreamMode::Pipe});
  ASSERT_TRUE(child.ok()) << child.error();
  std::string seen;
  // Each call adds to seen and waits at most five seconds. The loop ends when the pipe closes or
  // nothing arrives in that time.
  while (read_available(child.value().stdout_pipe(), seen, std::chrono::seconds(5)) == ReadState::Data) {
  }
  EXPECT_EQ(seen, "/dev/null\n");
  EXPECT_TRUE(child.value().wait().value().success());
}

TEST(Pipes, BothEndsAreClosedOnExecFromTheStart) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.ok()) << pipe.error();
  // The flag is needed on both ends. A write end leaked into some other child would keep the pipe
  // open, and the reader would not see its end until that child exits.
  for (int fd : {pipe.value().read.get(), pipe.value().write.get()}) {
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
  }
  // A child started meanwhile holds neither end.
  std::string pipe_name = fs::read_symlink("/proc/self/fd/" + std::to_string(pipe.value().read.get())).string();
  // The link text holds the pipe's own number, so it can be recognised in another process even
  // under a different descriptor.
  ASSERT_TRUE(pipe_name.starts_with("pipe:[")) << pipe_name;
  // The shell lists its own descriptors, which are what it inherited plus what it opened.
  auto listing = run_and_capture({.program = "/bin/sh", .args = {"-c", "ls -l /proc/$$/fd"}});
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing.value().out.find(pipe_name), std::string::npos) << listing.value().out;
}

TEST(Pipes, ReadingWaitsNoLongerThanAskedAndTellsTheEnd) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.ok());
  std::string into;
  EXPECT_EQ(read_available(pipe.value().read, into, std::chrono::milliseconds(10)), ReadState::Timeout);
  ASSERT_EQ(::write(pipe.value().write.get(), "abc", 3), 3);
  EXPECT_EQ(read_available(pipe.value().read, into, std::chrono::milliseconds(10)), ReadState::Data);
  EXPECT_EQ(into, "abc");
  // This is the last write end, so closing it turns a further read into Closed instead of Timeout.
  // The text already collected stays in place.
  pipe.value().write.reset();
  EXPECT_EQ(read_available(pipe.value().read, into, std::chrono::milliseconds(10)), ReadState::Closed);
  EXPECT_EQ(into, "abc");
}

// A tool never outlives Kestrova, however Kestrova dies: a process that started a long tool is
// killed with SIGKILL, and the tool ends with it.
TEST(ChildProcessLifetime, AToolEndsWhenTheProcessThatStartedItIsKilled) {
  // This pipe carries the tool's process number from the forked starter back to the test.
  int pids[2];
  ASSERT_EQ(::pipe(pids), 0);
  pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    auto tool = ChildProcess::spawn({.program = "sleep", .args = {"60"}});
    // -1 reports a failed start, which the parent's check for a positive number catches.
    pid_t tool_pid = tool ? tool.value().pid() : -1;
    [[maybe_unused]] auto written = ::write(pids[1], &tool_pid, sizeof tool_pid);
    ::pause();
    ::_exit(0);
  }
  ::close(pids[1]);
  pid_t tool = -1;
  // The read blocks until the starter has written, so the tool is already running when the starter
  // is killed. SIGKILL runs no destructors, so the starter's ChildProcess gets no chance to end
  // the tool.
  ASSERT_EQ(::read(pids[0], &tool, sizeof tool), static_cast<ssize_t>(sizeof tool));
  ::close(pids[0]);
  ASSERT_GT(tool, 0);
  ::kill(starter, SIGKILL);
  int ignored = 0;
  ::waitpid(starter, &ignored, 0);
  // The tool was the starter's child; once orphaned and killed it is reaped by the system.
  for (int attempt = 0; attempt < 100 && process_state(tool) != '-' && process_state(tool) != 'Z'; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A zombie counts as ended, because the process that inherits the orphan may not have collected
  // it yet. The wait is at most 100 * 20 ms.
  EXPECT_TRUE(process_state(tool) == '-' || process_state(tool) == 'Z') << "the tool still runs";
}

TEST(ChildProcessLifetime, PauseStopsAndResumeContinues) {
  auto child = ChildProcess::spawn({.program = "sleep", .args = {"5"}});
  ASSERT_TRUE(child.ok());
  child.value().pause();
  for (int attempt = 0; attempt < 50 && process_state(child.value().pid()) != 'T'; ++attempt) {
    // Stopping takes effect some time after the signal is sent, so the state is polled for up to
    // half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(process_state(child.value().pid()), 'T');
  child.value().resume();
  for (int attempt = 0; attempt < 50 && process_state(child.value().pid()) == 'T'; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A resumed process may be sleeping or running, so the check is just that it is no longer
  // stopped.
  EXPECT_NE(process_state(child.value().pid()), 'T');
}

// The application's signal setup does not leak into the tools it starts.
TEST(ChildProcessStart, ChildStartsWithDefaultSignalHandling) {
  // Ignored signals and the signal mask both pass through exec, so spawn has to reset them in the
  // child.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
  auto child = ChildProcess::spawn({.program = "/bin/sh", .args = {"-c", "kill -TERM $$; sleep 5"}});
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(child.ok()) << child.error();
  auto status = child.value().wait();
  ASSERT_TRUE(status.ok());
  // With SIGTERM still blocked, the shell's signal to itself would stay pending, the sleep would
  // run out and the status would show a normal exit.
  EXPECT_EQ(status.value().signal, SIGTERM);
}

}  // namespace
}  // namespace kestrova::platform
