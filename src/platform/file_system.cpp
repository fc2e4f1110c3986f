/*
 * Wraps POSIX file calls: questions about a path answer none or false on failure, while changes
 * return a Status with an error text. write_file_atomically flushes content before the rename and
 * the folder after it; sync_file and rename_durably offer those two halves, in that order, for
 * files written elsewhere. Folder flushes are best effort, and their failure is not reported.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace kestrova::platform {
namespace {

std::int64_t modification_ns(const struct stat& info) {
#if defined(__APPLE__)
  const auto& time = info.st_mtimespec;
#else
  const auto& time = info.st_mtim;
#endif
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Follows symbolic links, so a dangling link gives none, just like a missing path or a folder that
// may not be searched.
std::optional<struct stat> status_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace

std::optional<FileIdentity> identify_file(const fs::path& path) {
  auto info = status_of(path);
  if (!info) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino),
                      static_cast<std::uint64_t>(info->st_size), modification_ns(*info)};
}

bool path_exists(const fs::path& path) { return status_of(path).has_value(); }

bool is_folder(const fs::path& path) {
  auto info = status_of(path);
  return info && S_ISDIR(info->st_mode);
}

bool is_streamed_entry(const fs::path& path) {
  auto info = status_of(path);
  return info &&
         (S_ISFIFO(info->st_mode) || S_ISSOCK(info->st_mode) || S_ISCHR(info->st_mode) || S_ISBLK(info->st_mode));
}

std::optional<std::uint32_t> count_folder_entries(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  std::uint32_t count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    // The listing includes the folder itself and its parent, so an empty folder counts 0, not 2.
    if (name != "." && name != "..") ++count;
  }
  ::closedir(listing);
  return count;
}

core::Status create_new_file(const fs::path& path) {
  // O_EXCL makes the test for a taken name and the creation one step, so two processes cannot both
  // succeed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return core::make_error(last_os_error_text());
  ::close(fd);
  return core::ok_status();
}

namespace {

// A write may take only part of the content: if 4096 of 10000 bytes go out, the view shrinks to
// the remaining 5904 and the loop continues.
core::Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return core::make_error(last_os_error_text());
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return core::ok_status();
}

// A name beside `path` that no other writer uses: the process id and a counter.
fs::path temporary_beside(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  fs::path temporary = path;
  // The process id separates processes and the atomic counter separates threads and repeated
  // calls: the first name for "a.json" in process 4711 is "a.json.tmp-4711-0". Staying in the same
  // folder keeps the rename within one file system.
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return temporary;
}

void flush_folder(const fs::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

core::Status sync_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::make_error(last_os_error_text());
  bool synced = ::fsync(fd) == 0;
  // The text is taken before close, which could change errno.
  core::Status status = synced ? core::ok_status() : core::make_error(last_os_error_text());
  ::close(fd);
  if (synced) flush_folder(path.parent_path());
  return status;
}

core::Status rename_durably(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return core::make_error(last_os_error_text());
  flush_folder(to.parent_path());
  // A move between folders changes two listings; within one folder the flush above covers both
  // names.
  if (from.parent_path() != to.parent_path()) flush_folder(from.parent_path());
  return core::ok_status();
}

core::Status write_file_atomically(const fs::path& path, std::string_view content) {
  fs::path temporary = temporary_beside(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return core::make_error(last_os_error_text());
  core::Status written = write_all(fd, content);
  // Skipped after a failed write, so the first error is the one reported. The same holds for the
  // rename below, which must not put incomplete content under the real name.
  if (written && ::fsync(fd) != 0) written = core::make_error(last_os_error_text());
  ::close(fd);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = core::make_error(last_os_error_text());
  // The old file is still untouched here; only the temporary one has to go.
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  flush_folder(path.parent_path());
  return core::ok_status();
}

core::Status create_private_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return core::make_error(last_os_error_text());
  return core::ok_status();
}

core::Status make_or_check_private_folder(const fs::path& path) {
  // Creating first and inspecting only on EEXIST leaves no gap between a check and the creation.
  if (::mkdir(path.c_str(), 0700) == 0) return core::ok_status();
  if (errno != EEXIST) return core::make_error(last_os_error_text());
  struct stat facts {};
  // lstat describes the entry itself; stat would follow a link and hide it from the next test.
  if (::lstat(path.c_str(), &facts) != 0) return core::make_error(last_os_error_text());
  if (S_ISLNK(facts.st_mode)) return core::make_error("it is a symbolic link");
  if (!S_ISDIR(facts.st_mode)) return core::make_error("it is not a folder");
  if (facts.st_uid != ::geteuid()) return core::make_error("it belongs to another user");
  // Only write bits matter: 0755 passes although others can read it, while 0775 is refused for its
  // group write bit.
  if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) return core::make_error("others can write to it");
  return core::ok_status();
}

std::string current_user_name() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  // A user without an entry gives return value 0 with found still null, so both are tested. The
  // name points into the local buffer and is copied out by the return.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

std::string host_process_tag() {
  char host[256] = {};
  // One byte less than the array is offered, so the last zero remains as terminator even if a long
  // name is cut. Without a name the tag reads like "host-4711".
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "host");
  return std::string(host) + "-" + std::to_string(::getpid());
}

}  // namespace kestrova::platform
