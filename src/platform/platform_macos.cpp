// macOS forms of the platform interface.

#include <fcntl.h>
#include <mach-o/dyld.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include <cstdlib>
#include <vector>

#include "platform/brand_query.h"
#include "platform/os_error.h"
#include "platform/platform.h"
#include "platform/process_launch.h"
#include "platform/spawn_lock.h"

extern char** environ;

namespace kestrova::platform {

std::string_view build_os() { return "macos"; }

std::string_view build_arch() {
#if defined(__aarch64__) || defined(__arm64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

std::string_view h264_encoder() { return "h264_videotoolbox"; }

std::string boot_id() {
  timeval boot{};
  std::size_t size = sizeof boot;
  int name[2] = {CTL_KERN, KERN_BOOTTIME};
  if (::sysctl(name, 2, &boot, &size, nullptr, 0) != 0) return {};
  return std::to_string(boot.tv_sec) + "." + std::to_string(boot.tv_usec);
}

void set_program_name(const char* name) { ::setprogname(name); }

std::optional<std::filesystem::path> executable_path() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return std::filesystem::path(buffer.data());
}

std::filesystem::path temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, nullptr, 0);
  if (length > 0) {
    std::vector<char> buffer(length, '\0');
    if (::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), length) > 0) return buffer.data();
  }
  return "/tmp";
}

namespace {

// A folder in the user's Library: under HOME when set, else the account's home folder, else the
// temporary folder.
std::filesystem::path library_folder(const char* name) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / "Library" / name;
  const passwd* account = ::getpwuid(::getuid());
  if (account != nullptr && account->pw_dir != nullptr && *account->pw_dir != '\0') {
    return std::filesystem::path(account->pw_dir) / "Library" / name;
  }
  return temp_directory();
}

}  // namespace

std::filesystem::path user_cache_directory() { return library_folder("Caches"); }

std::filesystem::path user_data_directory() { return library_folder("Application Support"); }

std::optional<std::string> processor_brand_text() { return query_brand_string("sysctl"); }

std::string_view fallback_chip_name() { return "Apple Silicon"; }

// The application bundle keeps its tools in Contents/Resources, beside Contents/MacOS; the ".." is
// kept in the path as it is.
std::vector<std::filesystem::path> installed_tool_folders(const std::filesystem::path& executable_folder) {
  return {executable_folder / "../Resources/binaries", executable_folder / "binaries"};
}

std::vector<std::filesystem::path> system_program_folders() {
  return {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
}

// macOS has no pipe2(): the descriptors are made and marked under the lock that every spawn
// holds, so no child can start in between.
core::Result<PipeEnds> make_pipe() {
  std::lock_guard lock(spawn_lock());
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) return core::make_error(last_os_error_text());
  PipeEnds ends{UniqueFd(fds[0]), UniqueFd(fds[1])};
  ::fcntl(ends.read.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(ends.write.get(), F_SETFD, FD_CLOEXEC);
  return ends;
}

core::Result<std::optional<ChildProcess>> reveal_in_file_manager(const std::string& path) {
  // A relative path that begins with "-" is written as "./-..." so that it is never an option.
  std::string item = path.starts_with("-") ? "./" + path : path;
  auto opener = ChildProcess::spawn({.program = "open", .args = {"-R", item}, .end_with_parent = false});
  if (!opener) return core::make_error(opener.error());
  return std::optional<ChildProcess>(std::move(opener.value()));
}

// posix_spawn: macOS has no parent-death signal, so `end_with_parent` cannot be honoured here; a
// child is still killed by its owner whenever Kestrova ends normally.
std::variant<pid_t, LaunchFailure> launch_process(const LaunchPlan& plan) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (plan.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  for (int target = 0; target < 3; ++target) {
    int stream = plan.streams[static_cast<std::size_t>(target)];
    if (stream == kNullDeviceStream) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (stream >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stream, target);
    }
  }
  pid_t pid = -1;
  int code = ::posix_spawnp(&pid, plan.program, &actions, &attributes, plan.argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (code != 0) return LaunchFailure{code};
  return pid;
}

}  // namespace kestrova::platform
