/*
 * Turns a command's JSON arguments into typed values, or into an error that names the command and
 * the key. A typed getter looks its key up through find(), checks the JSON type before converting,
 * and returns the value or an error built by missing() or invalid(). The optional getters succeed
 * with an empty optional for an absent key or a JSON null. The reader copies the command name but
 * only refers to the argument object, which must therefore outlive it.
 */
#include "app/command_arguments.h"

#include <limits>

namespace kestrova::app {
namespace {

// What was given instead: scalars as written, containers by their kind (writing out a container
// could recurse as deep as the page nested it).
std::string shown_value(const core::Json& value) {
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  std::string shown = core::to_json_text(value);
  // Text of up to 64 bytes is shown whole; 65 bytes become the first 61 and three dots, which is
  // 64 again.
  return shown.size() > 64 ? shown.substr(0, 61) + "..." : shown;
}

}  // namespace

ArgumentReader::ArgumentReader(std::string_view command, const core::Json& arguments)
    : command_(command), arguments_(arguments) {}

// The pointer leads into the caller's argument object and is not owned. Null means the key is
// absent; a key given as JSON null yields a valid pointer, which the required getters then reject
// as ill-typed rather than missing.
const core::Json* ArgumentReader::find(std::string_view key) const {
  if (!arguments_.is_object()) return nullptr;
  auto found = arguments_.find(key);
  return found == arguments_.end() ? nullptr : &*found;
}

core::Error ArgumentReader::missing(std::string_view key) const {
  return core::make_error("Missing argument `" + std::string(key) + "` of command `" + command_ + "`");
}

// When real("k") finds true for command `c`, the text reads: Invalid argument `k` of command `c`:
// expected a number, got true.
core::Error ArgumentReader::invalid(std::string_view key, const core::Json& value, std::string_view expected) const {
  std::string shown = shown_value(value);
  return core::make_error("Invalid argument `" + std::string(key) + "` of command `" + command_ + "`: expected " +
                          std::string(expected) + ", got " + shown);
}

// An absent key and a JSON null both give false, so a caller can choose between text() and a
// number getter without handling an error first.
bool ArgumentReader::holds_text(std::string_view key) const {
  const core::Json* value = find(key);
  return value != nullptr && value->is_string();
}

core::Error ArgumentReader::invalid_value(std::string_view key, std::string_view expected) const {
  const core::Json* value = find(key);
  return invalid(key, value == nullptr ? core::Json(nullptr) : *value, expected);
}

core::Result<std::string> ArgumentReader::text(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_string()) return invalid(key, *value, "a string");
  return value->get<std::string>();
}

core::Result<double> ArgumentReader::real(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr) return missing(key);
  // Integers count as numbers too, so 3 is accepted and read as 3.0.
  if (!value->is_number()) return invalid(key, *value, "a number");
  return value->get<double>();
}

core::Result<std::uint32_t> ArgumentReader::unsigned32(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr) return missing(key);
  // The reader keeps "2" as an unsigned integer, "-1" as a signed one and "2.0" or "2e0" as a
  // real: only the first kind, within range, is accepted.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    // 4294967295 passes and 4294967296 is refused here. The kind is tested before the range, so a
    // negative or real number is never converted for the comparison.
    return invalid(key, *value, "an unsigned 32-bit integer");
  }
  // The range check above guarantees that this narrowing loses nothing.
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

core::Result<bool> ArgumentReader::boolean(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_boolean()) return invalid(key, *value, "true or false");
  return value->get<bool>();
}

core::Result<std::vector<std::string>> ArgumentReader::texts(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_array()) return invalid(key, *value, "an array of strings");
  std::vector<std::string> found;
  for (const auto& element : *value) {
    // The error shows the offending element, not the whole array: ["a", 7] reports "got 7". The
    // strings gathered so far are dropped, so a caller never sees a partial list.
    if (!element.is_string()) return invalid(key, element, "an array of strings");
    found.push_back(element.get<std::string>());
  }
  return found;
}

core::Result<core::Json> ArgumentReader::object(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_object()) return invalid(key, *value, "an object");
  return *value;
}

core::Result<std::optional<std::string>> ArgumentReader::optional_text(std::string_view key) const {
  const core::Json* value = find(key);
  // An empty string is not treated as absent: it goes on to the type check and comes back as a
  // value.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid(key, *value, "a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

core::Result<std::optional<double>> ArgumentReader::optional_real(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<double>();
  if (!value->is_number()) return invalid(key, *value, "a number or null");
  return std::optional<double>(value->get<double>());
}

core::Result<std::optional<bool>> ArgumentReader::optional_boolean(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return invalid(key, *value, "true, false or null");
  return std::optional<bool>(value->get<bool>());
}

core::Result<std::optional<std::uint32_t>> ArgumentReader::optional_unsigned32(std::string_view key) const {
  const core::Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>();
  // Delegating keeps the digits-only and range rules in one place. An ill-typed value is therefore
  // reported as "expected an unsigned 32-bit integer", without the "or null" of the other optional
  // getters.
  auto number = unsigned32(key);
  if (!number) return core::make_error(number.error());
  return std::optional<std::uint32_t>(number.value());
}

}  // namespace kestrova::app
