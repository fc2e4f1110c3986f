/*
 * Takes a flock() lock on a file without waiting and, once it is held, replaces the file's content
 * with this process's record. A refused attempt reads that record back to say who holds the lock;
 * the lock alone decides, the record only informs.
 */
#include "platform/owner_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"

namespace kestrova::platform {
namespace {

// None also when the holder has locked the file but not written its record yet.
std::optional<ProcessOwner> read_holder(int fd) {
  char text[256] = {};
  ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
  if (length <= 0) return std::nullopt;
  return parse_owner_text(std::string_view(text, static_cast<std::size_t>(length)));
}

bool lock_now(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

core::Result<std::variant<OwnerLock, OwnerLock::Held>> OwnerLock::try_acquire(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return core::make_error(last_os_error_text());
  // errno still comes from flock() here: EWOULDBLOCK means that the lock is held elsewhere.
  if (!lock_now(fd.get())) {
    if (errno != EWOULDBLOCK) return core::make_error(last_os_error_text());
    return std::variant<OwnerLock, Held>(Held{read_holder(fd.get())});
  }
  std::string record = owner_text(this_process()) + "\n";
  // Emptied first, because a shorter record would leave the tail of a longer old one behind it.
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), record.data(), record.size(), 0) < 0) {
    return core::make_error(last_os_error_text());
  }
  return std::variant<OwnerLock, Held>(OwnerLock(std::move(fd)));
}

bool OwnerLock::is_held(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  if (!lock_now(fd.get())) return errno == EWOULDBLOCK;
  ::flock(fd.get(), LOCK_UN);
  return false;
}

}  // namespace kestrova::platform
