/*
 * Joins the generic category's message with the error number. last_os_error_text reads errno, so
 * it must run before another call changes it.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <system_error>

namespace kestrova::platform {

std::string os_error_text(int code) {
  return std::error_code(code, std::generic_category()).message() + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace kestrova::platform
