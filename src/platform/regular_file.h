#pragma once
// A regular file opened for reading at any offset (the media server streams byte ranges of it).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/unique_fd.h"

namespace kestrova::platform {

class RegularFile {
 public:
  // None unless the path names a regular file that can be read.
  static std::optional<RegularFile> open(const std::filesystem::path& path);

  std::uint64_t size() const { return size_; }

  // Reads up to `length` bytes at `offset`: the count read, 0 at the end of the file, -1 on an error.
  std::int64_t read_at(std::uint64_t offset, char* buffer, std::size_t length) const;

 private:
  RegularFile(UniqueFd file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  UniqueFd file_;
  std::uint64_t size_ = 0;
};

}  // namespace kestrova::platform
