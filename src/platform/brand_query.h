#pragma once
// Runs a brand-string query program ("sysctl -n machdep.cpu.brand_string" on macOS).

#include <optional>
#include <string>

namespace kestrova::platform {

// The program's standard output when it could be started and exited successfully, else none.
// Standard error is ignored.
std::optional<std::string> query_brand_string(const std::string& program);

}  // namespace kestrova::platform
