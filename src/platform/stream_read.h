#pragma once
// Reading a child's output stream without ever blocking for longer than asked.

#include <chrono>
#include <string>

#include "platform/unique_fd.h"

namespace kestrova::platform {

enum class ReadState {
  Data,     // some bytes were appended
  Timeout,  // nothing arrived in time
  Closed,   // the writer has gone (or the stream broke): nothing more will come
};

// Waits up to `timeout` for bytes on `stream` and appends what one read gives (at most 8 KiB).
ReadState read_available(const UniqueFd& stream, std::string& into, std::chrono::milliseconds timeout);

}  // namespace kestrova::platform
