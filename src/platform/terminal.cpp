/*
 * Asks the system whether standard output is a terminal and how wide it is.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kestrova::platform {

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::size_t> standard_output_columns() {
  winsize size{};
  // A reported width of 0 counts as no width at all.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<std::size_t>(size.ws_col);
}

}  // namespace kestrova::platform
