// Linux forms of the platform interface.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/file_uri.h"
#include "platform/os_error.h"
#include "platform/platform.h"
#include "platform/process_launch.h"

extern char** environ;

namespace kestrova::platform {

std::string_view build_os() { return "linux"; }

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string_view h264_encoder() { return "libx264"; }

std::string boot_id() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

void set_program_name(const char* name) {
  ::prctl(PR_SET_NAME, name, 0, 0, 0);
  program_invocation_short_name = const_cast<char*>(name);
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

std::filesystem::path temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

namespace {

// HOME when set, else the account's home folder, else none.
std::optional<std::filesystem::path> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home);
  const passwd* account = ::getpwuid(::getuid());
  if (account != nullptr && account->pw_dir != nullptr && *account->pw_dir != '\0') return account->pw_dir;
  return std::nullopt;
}

}  // namespace

std::filesystem::path user_cache_directory() {
  // A relative XDG_CACHE_HOME is invalid and is ignored, as the XDG base directory rules say.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) return xdg;
  if (auto home = home_directory()) return *home / ".cache";
  return temp_directory();
}

std::filesystem::path user_data_directory() {
  // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG base directory rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) return xdg;
  if (auto home = home_directory()) return *home / ".local/share";
  return temp_directory();
}

// The "model name" line of /proc/cpuinfo, the brand text the kernel reports.
std::optional<std::string> processor_brand_text() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) != 0) continue;
    auto colon = line.find(':');
    if (colon != std::string::npos) return line.substr(colon + 1);
  }
  return std::nullopt;
}

std::string_view fallback_chip_name() { return "CPU"; }

std::vector<std::filesystem::path> installed_tool_folders(const std::filesystem::path& executable_folder) {
  // A program installed in bin/ keeps its tools in lib/kestrova (the path is the build's install
  // layout, relative to bin/); a program unpacked with its tools beside it keeps them in binaries/.
  return {executable_folder / "binaries", (executable_folder / KESTROVA_TOOLDIR_FROM_BINDIR).lexically_normal()};
}

std::vector<std::filesystem::path> system_program_folders() { return {"/usr/local/bin", "/usr/bin"}; }

core::Result<PipeEnds> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return core::make_error(last_os_error_text());
  return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

namespace {

// Asks the desktop's file manager to show the item, through the freedesktop FileManager1
// interface. Waits for the answer (at most two seconds).
bool show_item_over_dbus(const std::string& absolute_path) {
  auto reply = run_and_capture(
      {.program = "dbus-send",
       .args = {"--session", "--print-reply", "--reply-timeout=2000", "--dest=org.freedesktop.FileManager1",
                "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                "array:string:" + file_uri(absolute_path), "string:"}});
  return reply && reply.value().status.success();
}

}  // namespace

core::Result<std::optional<ChildProcess>> reveal_in_file_manager(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  // Inside a dbus-send argument an item cannot be taken as an option ("array:string:..."), and
  // the folder handed to xdg-open is absolute, so a path that begins with "-" stays a path.
  if (show_item_over_dbus(absolute.string())) return std::optional<ChildProcess>();
  std::filesystem::path folder = absolute.parent_path();
  if (folder.empty()) folder = "/";
  // The opener may hand over to a file manager and must not end with Kestrova.
  auto opener = ChildProcess::spawn({.program = "xdg-open", .args = {folder.string()}, .end_with_parent = false});
  if (!opener) return core::make_error(opener.error());
  return std::optional<ChildProcess>(std::move(opener.value()));
}

namespace {

// The program's file: a path as it is, a bare name looked up along PATH. Done before the fork,
// because the child may call nothing that allocates.
std::variant<std::string, int> resolve_program(const char* program) {
  std::string_view name(program);
  if (name.empty()) return ENOENT;
  if (name.find('/') != std::string_view::npos) return std::string(name);
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr && *search != '\0' ? search : "/usr/local/bin:/usr/bin:/bin";
  int failure = ENOENT;
  while (true) {
    auto colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (errno == EACCES) failure = EACCES;
    if (colon == std::string_view::npos) return failure;
    folders.remove_prefix(colon + 1);
  }
}

// In the child, between fork and exec: async-signal-safe calls only. Any failure is written to
// `report` as the errno value, and the child ends.
[[noreturn]] void become_child(const LaunchPlan& plan, const char* file, pid_t parent, int report) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) ::signal(signal, SIG_DFL);
  if (plan.own_process_group) ::setpgid(0, 0);
  if (plan.end_with_parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the signal was asked for.
    if (::getppid() != parent) ::_exit(127);
  }
  for (int target = 0; target < 3; ++target) {
    int stream = plan.streams[static_cast<std::size_t>(target)];
    if (stream == kNullDeviceStream) stream = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    if (stream >= 0 && stream != target && ::dup2(stream, target) < 0) break;
  }
  ::execve(file, plan.argv, environ);
  int failure = errno;
  [[maybe_unused]] auto written = ::write(report, &failure, sizeof failure);
  ::_exit(127);
}

}  // namespace

// fork and exec rather than posix_spawn: only the child itself can ask for the parent-death signal.
std::variant<pid_t, LaunchFailure> launch_process(const LaunchPlan& plan) {
  auto file = resolve_program(plan.program);
  if (const int* failure = std::get_if<int>(&file)) return LaunchFailure{*failure};
  // The child writes why exec failed into this pipe; a successful exec closes it unwritten.
  auto report = make_pipe();
  if (!report) return LaunchFailure{errno != 0 ? errno : EMFILE};
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return LaunchFailure{errno};
  if (pid == 0) become_child(plan, std::get<std::string>(file).c_str(), parent, report.value().write.get());
  report.value().write.reset();
  int failure = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.value().read.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return LaunchFailure{failure};
  }
  return pid;
}

}  // namespace kestrova::platform
