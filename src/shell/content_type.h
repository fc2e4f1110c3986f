#pragma once
// The content type that a file name's extension implies.

#include <string_view>

namespace kestrova::shell {

// "application/octet-stream" for an unknown or missing extension. Case-insensitive.
std::string_view content_type_for(std::string_view file_name);

}  // namespace kestrova::shell
