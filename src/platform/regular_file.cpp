/*
 * Opens a path once, accepts only a regular file, and then serves reads at given offsets from the
 * same descriptor.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrova::platform {

std::optional<RegularFile> RegularFile::open(const std::filesystem::path& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // Checked on the open descriptor, so the answer holds for the very file that is read later.
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return RegularFile(std::move(file), static_cast<std::uint64_t>(info.st_size));
}

std::int64_t RegularFile::read_at(std::uint64_t offset, char* buffer, std::size_t length) const {
  ssize_t got = 0;
  do {
    // pread() takes its own offset and leaves the descriptor's position alone.
    got = ::pread(file_.get(), buffer, length, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return static_cast<std::int64_t>(got);
}

}  // namespace kestrova::platform
