#pragma once
// Operating-system errors as texts: "description (os error N)".

#include <string>

namespace kestrova::platform {

std::string os_error_text(int code);

// The text of the calling thread's current errno.
std::string last_os_error_text();

}  // namespace kestrova::platform
