#pragma once
// What makes a file the same file, whatever the path that names it: its device and inode, with
// the size and modification time that tell whether it has changed.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrova::platform {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time, nanoseconds since 1970

  // The same file on disk (hard links, symbolic links, "./" and ".." included).
  bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// Follows symbolic links; none when the path names nothing that can be read.
std::optional<FileIdentity> identify_file(const std::filesystem::path& path);

}  // namespace kestrova::platform
