#pragma once
// The terminal the command line writes to, when there is one.

#include <cstddef>
#include <optional>

namespace kestrova::platform {

// True when standard output is a terminal (not a file or a pipe).
bool standard_output_is_terminal();

// The width of the terminal on standard output, in columns; none when there is no terminal.
std::optional<std::size_t> standard_output_columns();

}  // namespace kestrova::platform
