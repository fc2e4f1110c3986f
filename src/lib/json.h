#pragma once
// The one JSON type of the back end: keys keep their insertion order, so every record is written
// with its keys in its fixed order.

#include <nlohmann/json.hpp>
#include <string>

namespace kestrova::lib {

using Json = nlohmann::ordered_json;

// Compact JSON text (no white space between tokens). Non-finite reals become null; text that is
// not valid UTF-8 has each bad sequence replaced by U+FFFD, so writing never fails.
std::string to_json_text(const Json& value);

}  // namespace kestrova::lib
