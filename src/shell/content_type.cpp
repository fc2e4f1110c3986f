/*
 * Maps a file name to a content type by cutting out its extension in lower case and scanning a
 * fixed table. The views returned point at string literals, so they stay valid after the file name
 * is gone.
 */
#include "shell/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace kestrova::shell {
namespace {

// The count must match the list. A larger one would leave blank pairs at the end, and a name
// without an extension would match the first of them and get an empty type instead of kUnknown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kTypes{{
    {"html", "text/html"},       {"htm", "text/html"},       {"js", "text/javascript"},
    {"mjs", "text/javascript"},  {"css", "text/css"},        {"json", "application/json"},
    {"map", "application/json"}, {"txt", "text/plain"},      {"wasm", "application/wasm"},
    {"png", "image/png"},        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},        {"svg", "image/svg+xml"},   {"ico", "image/x-icon"},
    {"webp", "image/webp"},      {"woff", "font/woff"},      {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},         {"otf", "font/otf"},        {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},        {"mov", "video/quicktime"}, {"mkv", "video/x-matroska"},
    {"webm", "video/webm"},      {"avi", "video/x-msvideo"}, {"ogv", "video/ogg"},
    {"mpg", "video/mpeg"},       {"mpeg", "video/mpeg"},     {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

constexpr std::string_view kUnknown = "application/octet-stream";

// Only the part after the last slash counts, so a dot in a folder's name is ignored:
// "/clips.d/Movie.MP4" gives "mp4" and "/clips.d/movie" gives nothing.
std::string lower_extension(std::string_view file_name) {
  auto slash = file_name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  auto dot = base.find_last_of('.');
  // A dot in first place marks a hidden file, not an extension: ".png" gives nothing.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(base.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

std::string_view content_type_for(std::string_view file_name) {
  std::string extension = lower_extension(file_name);
  for (const auto& [known, type] : kTypes) {
    if (known == extension) return type;
  }
  return kUnknown;
}

}  // namespace kestrova::shell
