#pragma once
// URLs of the media server: http://127.0.0.1:PORT/TOKEN/<percent-encoded absolute path>. The
// token is random per launch, so only the page, which is told it, can name a file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::shell {

// 32 hexadecimal digits from the system's random source.
std::string make_access_token();

// "http://127.0.0.1:PORT/TOKEN", the prefix of every media URL (no trailing slash).
std::string media_base_url(std::uint16_t port, std::string_view token);

// The URL that serves `absolute_path`: every byte outside the unreserved set and "/" is
// percent-encoded (the page's convertFileSrc writes the same).
std::string media_url_for(std::string_view base_url, std::string_view absolute_path);

// The file named by a request's path as the HTTP server hands it over, already percent-decoded
// ("/TOKEN/home/me/My Clip.mp4" gives "/home/me/My Clip.mp4"), or none when the token does not
// match, the rest is not an absolute path, or it holds a NUL byte.
std::optional<std::string> file_path_from_request(std::string_view decoded_path, std::string_view token);

}  // namespace kestrova::shell
