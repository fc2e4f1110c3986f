#pragma once
// Typed access to a command's JSON argument object. The first missing or ill-typed argument ends
// the invocation with an error naming the command and the key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace kestrova::lib {

class ArgumentReader {
 public:
  // `arguments` should be an object; anything else reads as an object without keys.
  ArgumentReader(std::string_view command, const Json& arguments);

  Result<std::string> text(std::string_view key) const;
  Result<double> real(std::string_view key) const;
  // A JSON integer written with digits only, from 0 to 4294967295.
  Result<std::uint32_t> unsigned32(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  // A missing key counts as null.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<double>> optional_real(std::string_view key) const;

 private:
  const Json* find(std::string_view key) const;
  Error missing(std::string_view key) const;
  Error invalid(std::string_view key, const Json& value, std::string_view expected) const;

  std::string command_;
  const Json& arguments_;
};

}  // namespace kestrova::lib
