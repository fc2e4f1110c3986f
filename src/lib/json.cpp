/*
 * Serialises JSON compactly; the replace handler keeps dump() from throwing on invalid UTF-8.
 */
#include "lib/json.h"

namespace kestrova::lib {

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kestrova::lib
