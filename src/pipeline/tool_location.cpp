/*
 * Finds the folder with the bundled tools and picks the ffmpeg and ffprobe to run. The bundled
 * copy comes first, then fixed system folders, then the bare name, so a caller gets a path even
 * when nothing was found.
 */
#include "pipeline/tool_location.h"

#include <sys/stat.h>

#include "platform/platform.h"

namespace kestrova::pipeline {

bool path_exists(const fs::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a dangling link counts as absent, while a folder or a file
  // that cannot be run counts as present.
  return ::stat(path.c_str(), &info) == 0;
}

fs::path tool_directory_for(const std::optional<fs::path>& executable,
                            const std::optional<fs::path>& working_directory) {
  if (executable && executable->has_parent_path()) {
    fs::path folder = executable->parent_path();
    // The layout of a macOS application bundle, where the executable's folder and Resources lie
    // side by side.
    fs::path bundled = folder / "../Resources/binaries";
    if (path_exists(bundled)) return bundled;
    fs::path beside = folder / "binaries";
    if (path_exists(beside)) return beside;
  }
  fs::path cwd = working_directory.value_or(".");
  if (cwd.filename() == kDevelopmentBackendFolder) {
    fs::path own = cwd / "binaries";
    if (path_exists(own)) return own;
  }
  fs::path nested = cwd / kDevelopmentBackendFolder / "binaries";
  if (path_exists(nested)) return nested;
  // The last resort is returned without a check, so the folder may not exist.
  return cwd / "binaries";
}

fs::path first_existing_or(const std::vector<fs::path>& candidates, const fs::path& bare_name) {
  for (const auto& candidate : candidates) {
    if (path_exists(candidate)) return candidate;
  }
  return bare_name;
}

namespace {

std::optional<fs::path> current_directory() {
  std::error_code error;
  fs::path cwd = fs::current_path(error);
  // Without a current directory, tool_directory_for falls back to ".".
  if (error) return std::nullopt;
  return cwd;
}

fs::path resolve_media_tool(const char* name) {
  const fs::path tool(name);
  return first_existing_or({get_binary_path() / tool, fs::path("/opt/homebrew/bin") / tool,
                            fs::path("/usr/local/bin") / tool, fs::path("/usr/bin") / tool},
                           tool);
}

}  // namespace

fs::path get_binary_path() {
  return tool_directory_for(platform::executable_path(), current_directory());
}

fs::path resolve_ffmpeg_bin() { return resolve_media_tool("ffmpeg"); }

fs::path resolve_ffprobe_bin() { return resolve_media_tool("ffprobe"); }

}  // namespace kestrova::pipeline
