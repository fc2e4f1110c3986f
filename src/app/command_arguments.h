#pragma once
// Typed access to a command's JSON argument object. The first missing or ill-typed argument ends
// the invocation with an error naming the command and the key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace kestrova::app {

class ArgumentReader {
 public:
  // `arguments` should be an object; anything else reads as an object without keys.
  ArgumentReader(std::string_view command, const core::Json& arguments);

  core::Result<std::string> text(std::string_view key) const;
  core::Result<double> real(std::string_view key) const;
  // A JSON integer written with digits only, from 0 to 4294967295.
  core::Result<std::uint32_t> unsigned32(std::string_view key) const;
  core::Result<bool> boolean(std::string_view key) const;
  // An array of strings (it may be empty).
  core::Result<std::vector<std::string>> texts(std::string_view key) const;
  // An object, as given.
  core::Result<core::Json> object(std::string_view key) const;
  // A missing key counts as null.
  core::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  core::Result<std::optional<double>> optional_real(std::string_view key) const;
  core::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  core::Result<std::optional<std::uint32_t>> optional_unsigned32(std::string_view key) const;

  // True when the key is given as a string (for arguments that take a number or a word).
  bool holds_text(std::string_view key) const;
  // The error for a key given, but not as `expected` says (an absent key reads as null).
  core::Error invalid_value(std::string_view key, std::string_view expected) const;

 private:
  const core::Json* find(std::string_view key) const;
  core::Error missing(std::string_view key) const;
  core::Error invalid(std::string_view key, const core::Json& value, std::string_view expected) const;

  std::string command_;
  const core::Json& arguments_;
};

}  // namespace kestrova::app
