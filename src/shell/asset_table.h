#pragma once
// Looking up and unpacking the page's embedded files.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::shell {

struct PageFile {
  std::string content;  // decompressed bytes
  std::string_view content_type;
};

// The file served under `path` ("/index.html"; "/" means "/index.html"), or none for a path that
// is not in the table or whose data does not unpack.
std::optional<PageFile> find_page_file(std::string_view path);

// The size of that file once unpacked, or none for a path that is not in the table; found without
// unpacking it.
std::optional<std::size_t> page_file_size(std::string_view path);

}  // namespace kestrova::shell
