#pragma once
// Creating a file that must not exist yet.

#include <filesystem>

#include "lib/result.h"

namespace kestrova::platform {

// Creates an empty file, private to the user (0600), failing when the name is taken. The error
// is the operating system's text ("File exists (os error 17)").
lib::Status create_new_file(const std::filesystem::path& path);

}  // namespace kestrova::platform
