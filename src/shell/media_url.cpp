/*
 * Builds the media server's URLs and takes their paths apart again. The token is the first path
 * segment, media_url_for() appends the encoded file path to that base, and
 * file_path_from_request() strips the token from a path that is already decoded.
 */
#include "shell/media_url.h"

#include <random>

namespace kestrova::shell {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string make_access_token() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    // Each word gives eight digits, lowest four bits first, so four words make 32.
    auto word = source();
    for (int nibble = 0; nibble < 8; ++nibble) {
      token += kHexDigits[word & 0xF];
      word >>= 4;
    }
  }
  return token;
}

std::string media_base_url(std::uint16_t port, std::string_view token) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(token);
}

std::string media_url_for(std::string_view base_url, std::string_view absolute_path) {
  std::string url(base_url);
  for (unsigned char c : absolute_path) {
    if (is_unreserved(c) || c == '/') {
      url += static_cast<char>(c);
    } else {
      // A space (0x20) becomes "%20". Multi-byte characters are encoded byte by byte.
      url += '%';
      url += kHexDigits[c >> 4];
      url += kHexDigits[c & 0xF];
    }
  }
  return url;
}

std::optional<std::string> file_path_from_request(std::string_view decoded_path, std::string_view token) {
  // An empty token would be a prefix of every path, so it is refused first.
  if (token.empty() || !decoded_path.starts_with('/')) return std::nullopt;
  decoded_path.remove_prefix(1);
  if (!decoded_path.starts_with(token)) return std::nullopt;
  decoded_path.remove_prefix(token.size());
  // The slash must follow the token directly: "/TOKENx/a" is refused, and so is "/TOKEN/", which
  // names no file.
  if (decoded_path.size() < 2 || decoded_path.front() != '/') return std::nullopt;
  if (decoded_path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(decoded_path);
}

}  // namespace kestrova::shell
