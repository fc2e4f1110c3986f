#pragma once
// UTF-8 helpers for text that comes from outside (file names, tool output).

#include <string>
#include <string_view>

namespace kestrova::core {

// The text with every invalid UTF-8 sequence (each maximal invalid subpart) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The text without characters of the Unicode White_Space property at either end. The input must
// be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kestrova::core
