/*
 * Splits paths purely as text, without touching the file system. One scan finds the components and
 * their offsets; the last name and the parent folder are then cut from the original path at those
 * offsets, and the stem is cut from the last name. Because ".." is kept, not resolved, it can be
 * recognised as a path without a name.
 */
#include "core/path_parts.h"

#include <vector>

namespace kestrova::core {
namespace {

struct Component {
  std::size_t begin;
  std::size_t end;
};

// Normal components ("." dropped, ".." kept) with their positions in `path`.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view piece = path.substr(at, end - at);
    if (!piece.empty() && piece != ".") parts.push_back({at, end});
    // Without a further slash this steps past the end, which finishes the loop.
    at = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<std::string> last_component(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  std::string_view last = path.substr(parts.back().begin, parts.back().end - parts.back().begin);
  if (last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> file_stem(std::string_view path) {
  auto name = last_component(path);
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  // "a.tar.gz" gives "a.tar"; ".profile" stays whole.
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string> parent_folder(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  // For "a//b/." the last component is "b", so the head "a//" shrinks to "a"; for "/b" the size
  // limit below keeps the root "/".
  std::string_view head = path.substr(0, parts.back().begin);
  while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
  // "./name": the folder is the current one, written as it was.
  while (head.size() > 2 && head.ends_with("/.")) {
    head.remove_suffix(2);
    while (head.size() > 1 && head.back() == '/') head.remove_suffix(1);
  }
  return std::string(head);
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace kestrova::core
