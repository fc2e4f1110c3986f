#pragma once

#include <string>

namespace kestrova::cli {

// `kestrova probe FILE`: the VideoMetadata JSON line on standard output, or the error text on
// standard error with status 1.
int run_probe(const std::string& path);

}  // namespace kestrova::cli
