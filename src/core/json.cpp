/*
 * Reads and writes JSON text, reporting malformed input through return values instead of
 * exceptions. Messages have their nesting measured before they are parsed; files go straight to
 * the parser.
 */
#include "core/json.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kestrova::core {

namespace {

// Deepest nesting of arrays and objects in JSON text, counted outside strings without parsing.
std::size_t nesting_of(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        // The character after a backslash is skipped, so an escaped quote does not end the string.
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket is ignored at depth 0, where the unsigned count would wrap.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Result<Json> parse_message(std::string_view text) {
  if (nesting_of(text) > kMaxMessageDepth) {
    return make_error("nested deeper than " + std::to_string(kMaxMessageDepth) + " levels");
  }
  // The false turns exceptions off: bad text yields a discarded value, tested next.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return make_error("not a JSON value");
  return value;
}

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> read_json_object(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, false);
  // Valid JSON of another kind, such as an array, also gives none.
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace kestrova::core
