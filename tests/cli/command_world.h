#pragma once
// Everything the six commands touch, in one throw-away folder that the test works from:
//   binaries/   the tool directory: the stand-in Real-ESRGAN runner and its model files (ffmpeg and
//               ffprobe are the system's own)
//   bin/        first on the search path: stand-ins for the desktop's file-manager helpers, which
//               record their arguments in bin/<name>.args
//   tmp/        TMPDIR, where the renders make their work directories
//   data/       XDG_DATA_HOME, where the render queue is kept (data/kestrova/queue.json)
//   cache/      XDG_CACHE_HOME, where stopped renders keep their finished segments
// Clips are made in the folder itself by the real ffmpeg.

#include <filesystem>
#include <string>
#include <vector>

#include "support/environment_scope.h"
#include "support/media_clips.h"
#include "support/temp_folder.h"
#include "support/working_directory.h"

namespace kestrova::test_support {

class CommandWorld {
 public:
  CommandWorld();

  const fs::path& root() const { return root_.path(); }
  fs::path temp() const { return root_ / "tmp"; }
  fs::path queue_file() const { return root_ / "data/kestrova/queue.json"; }
  fs::path clip(const std::string& name,
                const ClipRecipe& recipe = {.width = 32, .height = 24, .rate = "25", .video_seconds = 0.4});
  // Folders in TMPDIR whose names begin with `prefix`.
  std::vector<fs::path> work_directories(const std::string& prefix) const;

 private:
  TempFolder root_;
  WorkingDirectoryScope cwd_;
  EnvironmentScope tmpdir_;
  EnvironmentScope path_;
  EnvironmentScope data_;
  EnvironmentScope cache_;
};

// The lines of a text, without their line feeds (a last line without one included).
std::vector<std::string> lines_of(const std::string& text);

// A JSON string literal for `text`, as the back end writes it.
std::string json_quoted(const std::string& text);

}  // namespace kestrova::test_support
