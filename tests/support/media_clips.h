#pragma once
// Tiny clips made by the real ffmpeg from its test sources (well under a second, a few dozen
// pixels), for tests that run the real ffprobe.

#include <filesystem>
#include <string>

namespace kestrova::test_support {

namespace fs = std::filesystem;

struct ClipRecipe {
  int width = 96;
  int height = 64;
  std::string rate = "25";     // frame rate as ffmpeg takes it: "25", "30000/1001", "120"
  double video_seconds = 0.4;  // 0: no picture stream
  double audio_seconds = 0.0;  // 0: no sound; the sound stream comes first when both exist
};

// Writes the clip to `file` (an MP4 container, H.264 picture, AAC sound); throws when ffmpeg fails.
void make_clip(const fs::path& file, const ClipRecipe& recipe);

}  // namespace kestrova::test_support
