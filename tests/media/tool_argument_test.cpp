// A file path handed to ffmpeg or ffprobe must never be taken for an option or a protocol.

#include <gtest/gtest.h>

#include <string>

#include "media/tool_argument.h"

namespace kestrova::media {
namespace {

TEST(MediaPathArgument, NamesTheSameFileAndIsNeverAnOptionOrProtocol) {
  struct Case {
    const char* path;
    const char* argument;
  };
  const Case cases[] = {
      {"/Volumes/Media/clip.mov", "/Volumes/Media/clip.mov"},
      {"/v/-y.mp4", "/v/-y.mp4"},
      {"/v/concat:a|b.mp4", "/v/concat:a|b.mp4"},
      {"clip.mp4", "clip.mp4"},
      {"dir/a:b.mp4", "dir/a:b.mp4"},
      {"./-y.mp4", "./-y.mp4"},
      {"-y.mp4", "./-y.mp4"},
      {"-", "./-"},
      {"--help", "./--help"},
      {"-i/x.mp4", "./-i/x.mp4"},
      {"concat:a.mp4|b.mp4", "./concat:a.mp4|b.mp4"},
      {"file:clip.mp4", "./file:clip.mp4"},
      {"a:b/c.mp4", "./a:b/c.mp4"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(media_path_argument(c.path), c.argument) << c.path;
}

}  // namespace
}  // namespace kestrova::media
