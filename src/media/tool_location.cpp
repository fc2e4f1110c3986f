/*
 * Finds the tool directory and the ffmpeg and ffprobe programs by testing paths in order of
 * preference. The resolvers ask find_tool_directory first, then the system's program folders, and
 * end with the bare name, which leaves the search to whoever starts the program. Each call tests
 * the disk again.
 */
#include "media/tool_location.h"

#include "platform/file_system.h"
#include "platform/platform.h"

namespace kestrova::media {

fs::path tool_directory_for(const std::optional<fs::path>& executable,
                            const std::optional<fs::path>& working_directory) {
  if (executable && executable->has_parent_path()) {
    // Folders belonging to the running executable come before the working directory, so an
    // installed program finds its own tools wherever it is started.
    for (const fs::path& installed : platform::installed_tool_folders(executable->parent_path())) {
      if (platform::path_exists(installed)) return installed;
    }
  }
  fs::path cwd = working_directory.value_or(".");
  if (cwd.filename() == kDevelopmentBackendFolder) {
    fs::path own = cwd / "binaries";
    if (platform::path_exists(own)) return own;
  }
  fs::path nested = cwd / kDevelopmentBackendFolder / "binaries";
  if (platform::path_exists(nested)) return nested;
  // Returned without a test, as the last resort, so the caller may get a folder that doesn't
  // exist.
  return cwd / "binaries";
}

fs::path first_existing_or(const std::vector<fs::path>& candidates, const fs::path& bare_name) {
  for (const auto& candidate : candidates) {
    if (platform::path_exists(candidate)) return candidate;
  }
  return bare_name;
}

namespace {

std::optional<fs::path> current_directory() {
  // The error-code overload keeps a deleted or unreadable working directory from throwing.
  std::error_code error;
  fs::path cwd = fs::current_path(error);
  if (error) return std::nullopt;
  return cwd;
}

// The tool directory first, then the system's own installation.
fs::path resolve_media_tool(const char* name) {
  const fs::path tool(name);
  std::vector<fs::path> candidates{find_tool_directory() / tool};
  for (const fs::path& folder : platform::system_program_folders()) candidates.push_back(folder / tool);
  return first_existing_or(candidates, tool);
}

}  // namespace

fs::path find_tool_directory() { return tool_directory_for(platform::executable_path(), current_directory()); }

fs::path resolve_ffmpeg_bin() { return resolve_media_tool("ffmpeg"); }

fs::path resolve_ffprobe_bin() { return resolve_media_tool("ffprobe"); }

}  // namespace kestrova::media
