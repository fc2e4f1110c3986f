/*
 * Builds the URI byte by byte, without checking that the path is absolute.
 */
#include "platform/file_uri.h"

namespace kestrova::platform {

namespace {

bool is_kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string file_uri(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so bytes above 0x7F still give table indexes from 0 to 15: a space becomes "%20",
  // and the UTF-8 bytes C3 A9 become "%C3%A9".
  for (unsigned char c : absolute_path) {
    if (is_kept(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

}  // namespace kestrova::platform
