/*
 * Builds one ffmpeg command from a recipe and runs it. Options apply to the file named after them,
 * so the inputs come first, and the stream maps are collected apart and added with the codecs
 * before the output file.
 */
#include "support/media_clips.h"

#include <stdexcept>
#include <vector>

#include "support/program_run.h"

namespace kestrova::test_support {

void make_clip(const fs::path& file, const ClipRecipe& recipe) {
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  std::vector<std::string> maps;
  int input = 0;
  if (recipe.audio_seconds > 0) {
    argv.insert(argv.end(),
                {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(recipe.audio_seconds)});
    // `input` numbers the inputs as they are added: with both streams the maps are 0:a and 1:v,
    // with picture alone 0:v.
    maps.insert(maps.end(), {"-map", std::to_string(input++) + ":a"});
  }
  if (recipe.video_seconds > 0) {
    // The test picture has no end of its own, so -t before its -i limits it.
    argv.insert(argv.end(), {"-f", "lavfi", "-t", std::to_string(recipe.video_seconds), "-i",
                             "testsrc=size=" + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) +
                                 ":rate=" + recipe.rate});
    maps.insert(maps.end(), {"-map", std::to_string(input++) + ":v"});
  }
  argv.insert(argv.end(), maps.begin(), maps.end());
  if (recipe.video_seconds > 0) {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  }
  if (recipe.audio_seconds > 0) argv.insert(argv.end(), {"-c:a", "aac"});
  argv.insert(argv.end(), {"-f", "mp4", file.string()});

  ProgramRun run = run_program(argv);
  if (!run.exited || run.code != 0) throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + run.err);
}

}  // namespace kestrova::test_support
