// Linux forms of the platform interface.

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/file_uri.h"
#include "platform/os_error.h"
#include "platform/platform.h"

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
  return {executable_folder / "binaries"};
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
       .args = {"--session", "--print-reply", "--reply-timeout=2000",
                "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(absolute_path),
                "string:"}});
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
  auto opener = ChildProcess::spawn({.program = "xdg-open", .args = {folder.string()}});
  if (!opener) return core::make_error(opener.error());
  return std::optional<ChildProcess>(std::move(opener.value()));
}

}  // namespace kestrova::platform
