// probe_video_file with the real ffprobe on tiny clips that the real ffmpeg makes for each test.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "media/tool_location.h"
#include "media/video_probe.h"
#include "platform/file_system.h"
#include "support/media_clips.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/working_directory.h"

namespace kestrova::media {
namespace {

using test_support::ClipRecipe;
using test_support::TempFolder;
using test_support::WorkingDirectoryScope;

// Makes small clips, probes them with probe_video_file and compares the metadata, or the exact
// error text when probing fails. The fixture makes an empty folder the working directory before
// SetUp runs, and SetUp stops the test if a tool directory is found all the same. Clips are
// written into that same folder, which is why relative names can be probed too.
class RealFfprobe : public ::testing::Test {
 protected:
  // Works from an empty folder, so that the system's ffprobe is the one found.
  void SetUp() override { ASSERT_FALSE(platform::path_exists(find_tool_directory())) << find_tool_directory(); }

  // Returns the path below root, so tests that use it probe by full path and don't depend on the
  // working directory.
  fs::path clip(const std::string& name, const ClipRecipe& recipe) {
    fs::path file = root / name;
    test_support::make_clip(file, recipe);
    return file;
  }

  TempFolder root;
  // Must stay below root: members are initialised in the order of declaration, and this one needs
  // root's path. It is also destroyed first, before the folder object.
  WorkingDirectoryScope cwd{root.path()};
};

TEST_F(RealFfprobe, NtscVideo) {
  fs::path file = clip("ntsc.mp4", {.width = 96, .height = 64, .rate = "30000/1001", .video_seconds = 0.4});
  auto metadata = probe_video_file(file.string());
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().name, "ntsc.mp4");
  EXPECT_EQ(metadata.value().path, file.string());
  EXPECT_EQ(metadata.value().size, fs::file_size(file));
  EXPECT_EQ(metadata.value().width, 96u);
  EXPECT_EQ(metadata.value().height, 64u);
  EXPECT_EQ(metadata.value().codec, "h264");
  // Exact equality requires the fraction to be divided as it stands. A rate rounded to 29.97 would
  // fail, since 30000 / 1001 is about 29.97003.
  EXPECT_EQ(metadata.value().fps, 30000.0 / 1001.0);
  // A tolerance is needed because a clip holds whole frames: 0.4 s at this rate is 11.988 frames,
  // and 12 frames last 0.4004 s.
  EXPECT_NEAR(metadata.value().duration, 0.4, 0.1);
}

TEST_F(RealFfprobe, AudioOnlyGetsTheDefaultsAndTheContainersDuration) {
  fs::path file = clip("sound.m4a", {.video_seconds = 0, .audio_seconds = 0.5});
  auto metadata = probe_video_file(file.string());
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  // Size, codec and rate are not read from the file, which has no picture stream. Fixed values
  // fill in and the probe still succeeds, so a caller can't tell from them that the picture is
  // missing.
  EXPECT_EQ(metadata.value().width, 640u);
  EXPECT_EQ(metadata.value().height, 480u);
  EXPECT_EQ(metadata.value().codec, "h264");
  EXPECT_EQ(metadata.value().fps, 29.97);
  EXPECT_NEAR(metadata.value().duration, 0.5, 0.1);
}

// The sound lasts a second, the picture 0.4 s: the picture stream's own duration is taken.
TEST_F(RealFfprobe, AudioStreamBeforeVideoStream) {
  fs::path file =
      clip("both.mp4", {.width = 80, .height = 48, .rate = "25", .video_seconds = 0.4, .audio_seconds = 1.0});
  auto metadata = probe_video_file(file.string());
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().width, 80u);
  EXPECT_EQ(metadata.value().height, 48u);
  EXPECT_EQ(metadata.value().codec, "h264");
  EXPECT_EQ(metadata.value().fps, 25.0);
  // The tolerance of 0.1 keeps the two streams apart: the sound's 1.0 s lies far outside 0.3 to
  // 0.5.
  EXPECT_NEAR(metadata.value().duration, 0.4, 0.1);
}

TEST_F(RealFfprobe, HighFrameRates) {
  struct Case {
    const char* rate;
    double fps;
  };
  // 120 fails the 60 limit of the average rate and comes from the base rate without a limit.
  for (const Case& c : {Case{"120", 120.0}, Case{"60", 60.0}, Case{"50", 50.0}}) {
    // The rate is part of the name because all passes of the loop write into the same folder.
    fs::path file = clip(std::string("rate") + c.rate + ".mp4", {.rate = c.rate, .video_seconds = 0.25});
    auto metadata = probe_video_file(file.string());
    ASSERT_TRUE(metadata.ok()) << metadata.error();
    EXPECT_EQ(metadata.value().fps, c.fps) << c.rate;
  }
}

TEST_F(RealFfprobe, AFolderReachesFfprobeAndFails) {
  fs::create_directories(root / "folder.mp4");
  auto metadata = probe_video_file((root / "folder.mp4").string());
  ASSERT_FALSE(metadata.ok());
  // A folder does exist, so it gets past the "File does not exist" answer and ends with the
  // analysis error.
  EXPECT_EQ(metadata.error(), "ffprobe failed to analyze video");
}

// The .mp4 ending carries no weight: the content decides, and an empty file fails in the same way
// as plain text.
TEST_F(RealFfprobe, FilesThatAreNotVideoFail) {
  test_support::write_file(root / "empty.mp4", "");
  test_support::write_file(root / "notes.mp4", "these are not the frames you are looking for\n");
  for (const char* name : {"empty.mp4", "notes.mp4"}) {
    auto metadata = probe_video_file((root / name).string());
    ASSERT_FALSE(metadata.ok()) << name;
    EXPECT_EQ(metadata.error(), "ffprobe failed to analyze video") << name;
  }
}

// A named pipe with no writer exists, but ffprobe would wait on it for ever.
TEST_F(RealFfprobe, StreamedEntriesFailWithoutWaiting) {
  fs::path fifo = root / "capture.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The two entries stall a reader differently: the pipe delivers nothing, while /dev/zero
  // delivers bytes without end. A probe that tried to read either would hang this test instead of
  // failing it.
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    auto metadata = probe_video_file(path);
    ASSERT_FALSE(metadata.ok()) << path;
    EXPECT_EQ(metadata.error(), "ffprobe failed to analyze video") << path;
  }
}

TEST_F(RealFfprobe, MissingFile) {
  const std::string path = (root / "missing clip.mp4").string();
  auto metadata = probe_video_file(path);
  ASSERT_FALSE(metadata.ok());
  EXPECT_EQ(metadata.error(), "File does not exist: " + path);
}

// Odd but legal file names reach ffprobe intact; relative ones are taken from the working
// directory.
TEST_F(RealFfprobe, OddFileNames) {
  // path is what the caller passes and must get back byte for byte; name is the last component as
  // text. They differ for the byte E9, which is not valid UTF-8 on its own: name holds the
  // replacement character U+FFFD in its place.
  struct Case {
    std::string path;
    std::string name;
  };
  const std::string folder = root.path().string();
  const Case cases[] = {
      {folder + "/with space.mp4", "with space.mp4"},
      {folder + "/quote\"and'apostrophe.mp4", "quote\"and'apostrophe.mp4"},
      {folder + "/new\nline.mp4", "new\nline.mp4"},
      {folder + "/caf\xE9.mp4", "caf\xEF\xBF\xBD.mp4"},
      {folder + "/unicode \xE2\x9C\x93 \xC3\xA9.mp4", "unicode \xE2\x9C\x93 \xC3\xA9.mp4"},
      {folder + "/#hash%25percent?.mp4", "#hash%25percent?.mp4"},
      {folder + "/-leading-dash.mp4", "-leading-dash.mp4"},
      {"-relative-dash.mp4", "-relative-dash.mp4"},
      {"-", "-"},
      {"colon:name.mp4", "colon:name.mp4"},
      {"concat:a.mp4", "concat:a.mp4"},
      {"./dot-prefixed.mp4", "dot-prefixed.mp4"},
  };
  fs::path source = clip("source.mp4", {.width = 48, .height = 32, .video_seconds = 0.2});
  for (const Case& c : cases) {
    // Relative names resolve against the fixture's working directory both here and in the probe,
    // so "-" is an ordinary file in root and not standard input.
    fs::copy_file(source, c.path);
    auto metadata = probe_video_file(c.path);
    ASSERT_TRUE(metadata.ok()) << c.path << ": " << metadata.error();
    EXPECT_EQ(metadata.value().name, c.name);
    // The path comes back as it was given, so a "./" put in front of a name for ffprobe's sake
    // must not show up here.
    EXPECT_EQ(metadata.value().path, c.path);
    EXPECT_EQ(metadata.value().width, 48u) << c.path;
    EXPECT_EQ(metadata.value().size, fs::file_size(source)) << c.path;
  }
}

TEST_F(RealFfprobe, SymbolicLinksAreFollowed) {
  fs::path source = clip("source.mp4", {.width = 48, .height = 32, .video_seconds = 0.2});
  fs::create_symlink(source, root / "link.mp4");
  fs::create_symlink(root / "gone.mp4", root / "dangling.mp4");
  auto linked = probe_video_file((root / "link.mp4").string());
  ASSERT_TRUE(linked.ok()) << linked.error();
  // The name is taken from the link and the size from the file it leads to.
  EXPECT_EQ(linked.value().name, "link.mp4");
  EXPECT_EQ(linked.value().size, fs::file_size(source));
  auto dangling = probe_video_file((root / "dangling.mp4").string());
  ASSERT_FALSE(dangling.ok());
  // The message names the link that was asked for, not the missing target.
  EXPECT_EQ(dangling.error(), "File does not exist: " + (root / "dangling.mp4").string());
}

}  // namespace
}  // namespace kestrova::media
