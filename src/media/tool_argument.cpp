/*
 * Prefixes "./" to a relative path that starts with '-' or has a colon before its first slash;
 * "clips/a:b.mp4" stays as it is.
 */
#include "media/tool_argument.h"

namespace kestrova::media {

std::string media_path_argument(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string first_component = path.substr(0, path.find('/'));
  bool looks_like_option = path.front() == '-';
  bool looks_like_protocol = first_component.find(':') != std::string::npos;
  return looks_like_option || looks_like_protocol ? "./" + path : path;
}

}  // namespace kestrova::media
