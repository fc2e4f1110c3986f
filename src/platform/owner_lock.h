#pragma once
// An exclusive lock held for as long as its owner works on something: a lock file, locked with
// flock() and holding the owner's record (process number and boot id). The system releases the
// lock when the process ends, however it ends (kill -9 and crashes included), so a lock that can
// be taken is never one that somebody still holds.

#include <filesystem>
#include <optional>
#include <variant>

#include "core/result.h"
#include "platform/process_owner.h"
#include "platform/unique_fd.h"

namespace kestrova::platform {

class OwnerLock {
 public:
  // The outcome of an attempt: the lock, or who holds it (their record, when it can be read).
  struct Held {
    std::optional<ProcessOwner> holder;
  };

  // Takes the lock on `path` (made when missing) without waiting, and records this process in it.
  // The error is the operating system's text.
  static core::Result<std::variant<OwnerLock, Held>> try_acquire(const std::filesystem::path& path);

  // True when another process holds the lock on `path` now (a missing file is not held).
  static bool is_held(const std::filesystem::path& path);

  OwnerLock(OwnerLock&&) noexcept = default;
  OwnerLock& operator=(OwnerLock&&) noexcept = default;
  OwnerLock(const OwnerLock&) = delete;
  OwnerLock& operator=(const OwnerLock&) = delete;
  // Releases the lock (the file stays).
  ~OwnerLock() = default;

 private:
  explicit OwnerLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace kestrova::platform
