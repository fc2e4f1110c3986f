// Helper processes that nobody waits for (file-manager launchers) are reaped, never left as
// zombies, and killed when their keeper goes away.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/child_reaper.h"
#include "support/test_files.h"

namespace kestrova::platform {
namespace {

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The state letter follows the last ')' by two places. A process that is gone has no stat file,
// and the failed read counts as not a zombie.
bool is_zombie(pid_t pid) {
  try {
    std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
  } catch (...) {
    return false;
  }
}

ChildProcess start(const char* script) {
  auto child = ChildProcess::spawn({.program = "/bin/sh", .args = {"-c", script}});
  // Helpers outside a test body cannot use ASSERT to stop the test, so a failed start is thrown.
  if (!child) throw std::runtime_error(child.error());
  return std::move(child.value());
}

TEST(ChildReaper, ReapsFinishedHelpersWhenTheNextOneArrives) {
  ChildReaper reaper;
  ChildProcess quick = start("exit 0");
  // The number is taken before the move, since the reaper owns the process afterwards.
  pid_t quick_pid = quick.pid();
  reaper.adopt(std::move(quick));
  for (int i = 0; i < 500 && !is_zombie(quick_pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The helper must have ended before the next adopt, which would otherwise find it running and
  // have nothing to reap.
  ASSERT_TRUE(is_zombie(quick_pid));
  // Adopting is what triggers the sweep; the new helper keeps running meanwhile.
  reaper.adopt(start("sleep 30"));
  EXPECT_FALSE(process_exists(quick_pid));
}

TEST(ChildReaper, KillsAndReapsRunningHelpersWhenDropped) {
  pid_t pid = -1;
  {
    ChildReaper reaper;
    ChildProcess slow = start("sleep 30");
    pid = slow.pid();
    reaper.adopt(std::move(slow));
    EXPECT_TRUE(process_exists(pid));
  }
  // A helper that was killed but not reaped would still exist here as a zombie.
  EXPECT_FALSE(process_exists(pid));
}

}  // namespace
}  // namespace kestrova::platform
