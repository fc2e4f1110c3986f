/*
 * Waits with poll() for a child's output and then takes what one successful read() gives, folding
 * end of stream and read errors into the same closed state.
 */
#include "platform/stream_read.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kestrova::platform {

ReadState read_available(const UniqueFd& stream, std::string& into, std::chrono::milliseconds timeout) {
  pollfd watched{stream.get(), POLLIN, 0};
  int ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  // A signal that cuts the wait short counts as a timeout, so the caller can ask again.
  if (ready < 0) return errno == EINTR ? ReadState::Timeout : ReadState::Closed;
  if (ready == 0) return ReadState::Timeout;
  std::array<char, 8192> buffer{};
  ssize_t count = ::read(stream.get(), buffer.data(), buffer.size());
  while (count < 0 && errno == EINTR) count = ::read(stream.get(), buffer.data(), buffer.size());
  if (count <= 0) return ReadState::Closed;
  into.append(buffer.data(), static_cast<std::size_t>(count));
  return ReadState::Data;
}

}  // namespace kestrova::platform
