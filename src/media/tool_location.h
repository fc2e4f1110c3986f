#pragma once
// Where the external programs and model files are found. No lookup ever fails: each returns a
// path, possibly one that does not exist, and nothing is cached.

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrova::media {

namespace fs = std::filesystem;

// Name of the development back-end folder that may hold its own "binaries" folder.
inline constexpr const char* kDevelopmentBackendFolder = "src";

// The tool directory, from the running executable's path and the working directory (either may
// be unknown).
fs::path tool_directory_for(const std::optional<fs::path>& executable,
                            const std::optional<fs::path>& working_directory);

// The first existing candidate, else the bare name.
fs::path first_existing_or(const std::vector<fs::path>& candidates, const fs::path& bare_name);

// The folder that holds the AI runners and their "models" folder, for this process.
fs::path find_tool_directory();
// ffmpeg and ffprobe: the tool directory's own, else the system's, else the bare name.
fs::path resolve_ffmpeg_bin();
fs::path resolve_ffprobe_bin();

}  // namespace kestrova::media
