#pragma once
// Small files and programs written by tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::test_support {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view content);
std::string read_file(const fs::path& path);

// An executable /bin/sh script with the given body (the "#!/bin/sh" line is added). Parent
// folders are created.
void write_program(const fs::path& path, std::string_view body);

// The text as a single-quoted shell word, for embedding fixed data in a script body.
std::string shell_quoted(std::string_view text);

}  // namespace kestrova::test_support
