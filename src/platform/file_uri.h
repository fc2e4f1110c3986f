#pragma once

#include <string>

namespace kestrova::platform {

// "file://" URI of an absolute path, with every byte outside the unreserved set and "/"
// percent-encoded.
std::string file_uri(const std::string& absolute_path);

}  // namespace kestrova::platform
