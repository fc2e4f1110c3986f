#pragma once
// Starting a child process: the one system-specific step under ChildProcess. Each system has its
// own form (platform_linux.cpp, platform_macos.cpp).

#include <sys/types.h>

#include <array>
#include <variant>

namespace kestrova::platform {

// A standard stream of the child: the parent's own, the null device, or a descriptor the parent
// made for it (one end of a pipe).
inline constexpr int kInheritStream = -1;
inline constexpr int kNullDeviceStream = -2;

struct LaunchPlan {
  const char* program = nullptr;  // a path, or a bare name looked up along PATH
  char* const* argv = nullptr;    // the whole command line, null-terminated
  std::array<int, 3> streams{kInheritStream, kInheritStream, kInheritStream};  // for descriptors 0, 1 and 2
  bool own_process_group = true;
  // The child is killed when the thread that started it, or the whole process, dies (a crash, kill
  // -9): on Linux through the parent-death signal. Where a system has no such signal, a child that
  // its owner no longer kills may outlive a crash.
  bool end_with_parent = true;
};

// Why a child could not start: the operating-system error code (ENOENT for a program that cannot
// be found).
struct LaunchFailure {
  int code = 0;
};

// The child's pid, or why it could not start. The child starts with no blocked signals and default dispositions
// for the usual ones, whatever the calling thread has blocked or ignored.
std::variant<pid_t, LaunchFailure> launch_process(const LaunchPlan& plan);

}  // namespace kestrova::platform
