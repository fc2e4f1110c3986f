#pragma once
// The one JSON type of the back end: keys keep their insertion order, so every record is written
// with its keys in its fixed order.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kestrova::core {

using Json = nlohmann::ordered_json;

// Compact JSON text (no white space between tokens). Non-finite reals become null; text that is
// not valid UTF-8 has each bad sequence replaced by U+FFFD, so writing never fails.
std::string to_json_text(const Json& value);

// Nesting allowed in a message from a front end: far more than any request needs, and little
// enough that copying or writing a value (both recurse) stays safe.
inline constexpr std::size_t kMaxMessageDepth = 256;

// A message (one request) read strictly: the error text when it is not JSON or nested deeper than
// kMaxMessageDepth.
Result<Json> parse_message(std::string_view text);

// A JSON object read from a file; none when it is missing, unreadable or not an object.
std::optional<Json> read_json_object(const std::filesystem::path& file);

}  // namespace kestrova::core
