#pragma once
// Parts of a path given as text, by whole components: "a/." ends in "a", ".." and "/" have no
// last component, repeated and trailing separators don't count.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::core {

// The last component, or none when the path ends in "..", is a root or is empty.
std::optional<std::string> last_component(std::string_view path);

// The last component without its final extension; a name whose only dot leads keeps it whole.
std::optional<std::string> file_stem(std::string_view path);

// The folder that holds the last component: "" for a bare name, none for a root or empty path.
std::optional<std::string> parent_folder(std::string_view path);

// `folder` joined with `name` by one "/" (none added when `folder` is empty or ends in "/").
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace kestrova::core
