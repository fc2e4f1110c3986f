// probe_video_file against stand-in ffprobe programs: what it runs, how it reads the report, and
// each of its failures. The stand-in sits in binaries/ffprobe of a temporary folder that the test
// works from, which is where the tool lookup finds it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "media/tool_location.h"
#include "media/video_probe.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/working_directory.h"

namespace kestrova::media {
namespace {

using test_support::TempFolder;
using test_support::WorkingDirectoryScope;

// Runs the whole probe, from the tool lookup through a child process to the finished metadata,
// with a shell script as the child. A test installs a script, calls probe, then checks the
// metadata or the error and, where the command line matters, the arguments the script saved. The
// members are built before SetUp runs, so the process already works from the temporary folder when
// the sample video is written. Two derived fixtures send a table of failing scripts and a table of
// reports through the same helpers.
class FakeFfprobe : public ::testing::Test {
 protected:
  void SetUp() override {
    auto exe = platform::executable_path();
    ASSERT_TRUE(exe.has_value());
    // An entry beside the test executable would be found before the one in the working folder, and
    // the tests would run the wrong program. A fatal failure in SetUp keeps the test body from
    // running at all.
    ASSERT_FALSE(platform::path_exists(exe->parent_path() / "binaries"))
        << "a \"binaries\" entry beside the test executable hides the stand-in ffprobe";
    // The known length lets a test tell that the size comes from the file: no report used here
    // gives 12345.
    test_support::write_file(video, std::string(12345, 'v'));
  }

  // Both the place where scripts are written and the path the lookup must return, so the two
  // cannot drift apart.
  fs::path tool() const { return root / "binaries/ffprobe"; }

  // A stand-in that records its arguments (one per line) and then runs `body`.
  void install(const std::string& body) {
    // printf repeats its format for each argument, which gives one line per argument. The record
    // is written before the body runs, so it exists even when the body exits with an error or
    // kills itself. "$0" is the path the script was started by, which puts the record beside the
    // script, where recorded_arguments looks for it.
    test_support::write_program(tool(), "printf '%s\\n' \"$@\" > \"$0.args\"\n" + body);
  }
  // A stand-in that prints `report` and exits 0.
  void install_report(const std::string& report) { install("printf '%s' " + test_support::shell_quoted(report)); }

  // Reads back the record of the last run, since each run overwrites the file. An argument that
  // itself holds a line feed would come back as two entries.
  std::vector<std::string> recorded_arguments() const {
    std::vector<std::string> lines;
    std::string text = test_support::read_file(tool().string() + ".args");
    std::size_t at = 0;
    // Counts on the line feed that install writes after every argument, the last one too. For
    // "-v\nquiet\n" the first pass finds the end at 2 and takes "-v", the second starts at 3,
    // finds the end at 8 and takes "quiet", and 9 equals the length, so the loop stops.
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  core::Result<core::VideoMetadata> probe(const std::string& path) {
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void. Without this check, an ffprobe found elsewhere would make the later failures
    // hard to understand.
    EXPECT_EQ(resolve_ffprobe_bin(), tool()) << "the stand-in is not the ffprobe found";
    return probe_video_file(path);
  }

  // The order of these members matters: cwd and video are both built from root, so root must be
  // declared first. Destruction goes the other way round, so cwd ends while root is still there.
  TempFolder root;
  WorkingDirectoryScope cwd{root.path()};
  const std::string video = (root / "holiday.mov").string();
};

TEST_F(FakeFfprobe, RunsWithTheReportArgumentsAndThePath) {
  install_report("{}");
  auto metadata = probe(video);
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  // The whole list is compared, so an added, missing or reordered argument fails the test. The
  // path comes last, after the options.
  EXPECT_EQ(recorded_arguments(),
            (std::vector<std::string>{"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", video}));
}

TEST_F(FakeFfprobe, FillsNamePathAndSizeFromTheFile) {
  // The report carries no name, path or size, so those three values can only come from the probed
  // file. The other values must come from the report, and they differ from the defaults used when
  // a report is silent: 640 by 480, h264, 29.97 and 60.0.
  install_report(R"({"streams":[{"width":720,"height":576,"codec_name":"mpeg2video","avg_frame_rate":"25/1",)"
                 R"("duration":"3.5"}]})");
  auto metadata = probe(video);
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().name, "holiday.mov");
  EXPECT_EQ(metadata.value().path, video);
  EXPECT_EQ(metadata.value().size, 12345u);
  EXPECT_EQ(metadata.value().width, 720u);
  EXPECT_EQ(metadata.value().height, 576u);
  EXPECT_EQ(metadata.value().codec, "mpeg2video");
  EXPECT_EQ(metadata.value().fps, 25.0);
  EXPECT_EQ(metadata.value().duration, 3.5);
}

TEST_F(FakeFfprobe, SizeOverFourGibIsExact) {
  install_report("{}");
  const fs::path big = root / "big.mov";
  test_support::write_file(big, "");
  // The length is 5 GiB plus one byte. Cut to 32 bits it would read 1073741825, and a trip through
  // a 32-bit float would lose the last byte.
  fs::resize_file(big, 5368709121ULL);  // sparse: takes no room
  auto metadata = probe(big.string());
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().size, 5368709121ULL);
}

TEST_F(FakeFfprobe, PathEndingInDotDotIsNamedVideoMp4) {
  install_report("{}");
  // The folder sub has to exist, or the system could not resolve the ".." after it. The path then
  // names the folder clips, which shows that the existence check accepts more than regular files.
  fs::create_directories(root / "clips/sub");
  const std::string path = (root / "clips/sub/..").string();
  auto metadata = probe(path);
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  // The last part of the path is "..", which gives no file name, so a fixed name takes its place
  // while the path stays as it was given.
  EXPECT_EQ(metadata.value().name, "video.mp4");
  EXPECT_EQ(metadata.value().path, path);
}

TEST_F(FakeFfprobe, NameThatIsNotUtf8IsReplacedAndThePathKept) {
  install_report("{}");
  // E9 would start a longer UTF-8 sequence but a space follows it, and FF never occurs in UTF-8,
  // so each of them becomes one U+FFFD in the name.
  const std::string path = (root / "caf\xE9 \xFF.mov").string();
  test_support::write_file(path, "x");
  auto metadata = probe(path);
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().name, "caf\xEF\xBF\xBD \xEF\xBF\xBD.mov");
  EXPECT_EQ(metadata.value().path, path);
  // Only the name for display is repaired. The child must get the original bytes, because a
  // repaired path would name a different file.
  EXPECT_EQ(recorded_arguments().back(), path);
}

// A relative path that ffprobe would take for an option is passed so that it names the same file.
TEST_F(FakeFfprobe, RelativePathWithLeadingDashIsNotAnOption) {
  install_report("{}");
  test_support::write_file(root / "-i.mp4", "x");
  auto metadata = probe("-i.mp4");
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().name, "-i.mp4");
  EXPECT_EQ(metadata.value().path, "-i.mp4");
  // Only the argument gets the "./" prefix; the metadata keeps the path as the caller wrote it.
  // The file is found because the test works from root.
  EXPECT_EQ(recorded_arguments().back(), "./-i.mp4");
}

TEST_F(FakeFfprobe, MissingFileNeverReachesFfprobe) {
  install_report("{}");
  // Four ways for a path to name no file: nothing there, an empty path, a slash after a regular
  // file, and a link whose target is missing. The last one shows that the check follows links.
  for (std::string path : {(root / "gone.mov").string(), std::string(""), (root / "holiday.mov/").string(),
                           (root / "dangling").string()}) {
    // The link is made just before its own turn. The other three paths need no preparation.
    if (path.ends_with("dangling")) fs::create_symlink(root / "nowhere", path);
    auto metadata = probe(path);
    ASSERT_FALSE(metadata.ok()) << path;
    EXPECT_EQ(metadata.error(), "File does not exist: " + path);
  }
  // Every installed script writes its record first, so a missing record proves that none of the
  // four probes started it.
  EXPECT_FALSE(fs::exists(tool().string() + ".args"));
}

// Standard input is empty: a stand-in that reads it sees end of input at once, even when the
// application's own standard input has data waiting.
TEST_F(FakeFfprobe, StandardInputIsEmpty) {
  // The script's answer tells what it saw: a line that could be read gives a duration of 1.0, and
  // end of input gives an empty report, for which the probe falls back to 60.0.
  install("if read line; then printf '%s' '{\"format\":{\"duration\":\"1.0\"}}'; else printf '{}'; fi");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Five bytes fit in the pipe's buffer, so the write returns although nobody has read yet. A
  // child that inherited this input would read "data" at once.
  ASSERT_EQ(::write(fds[1], "data\n", 5), 5);
  // Keeps the real standard input, so that it can be put back after the probe.
  int saved = ::dup(0);
  ::dup2(fds[0], 0);
  auto metadata = probe(video);
  ::dup2(saved, 0);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  // Checked only after descriptor 0 is restored. A fatal assertion returns from the test at once,
  // and placed earlier it would leave the pipe in place for the tests that follow.
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().duration, 60.0);
}

// Much output on both streams at once does not block the probe.
TEST_F(FakeFfprobe, LargeErrorOutputIsCapturedAndIgnored) {
  // The loop writes 2000 lines of 49 bytes, 98000 in all, which is more than the 64 KiB a pipe
  // holds by default on Linux. A probe that read only standard output until it closed would wait
  // for ever, with the script stuck in the middle of its warnings. The report comes after them, so
  // reading 7.25 proves that the script got to its end.
  install(
      "i=0; while [ $i -lt 2000 ]; do echo 'warning: something odd in this file, carrying on' >&2; "
      "i=$((i+1)); done; printf '{\"format\":{\"duration\":\"7.25\"}}'");
  auto metadata = probe(video);
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().duration, 7.25);
}

struct FailureCase {
  const char* label;
  const char* body;
  const char* expected;  // the whole error, or its beginning when `prefix_only`
  // Set for errors that end in the JSON reader's own description, whose wording the table does not
  // fix.
  bool prefix_only = false;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FakeFfprobeFailure : public FakeFfprobe, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FakeFfprobeFailure, EndsTheProbeWithItsText) {
  install(GetParam().body);
  auto metadata = probe(video);
  ASSERT_FALSE(metadata.ok());
  if (GetParam().prefix_only) {
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(metadata.error().rfind(GetParam().expected, 0), 0u) << metadata.error();
    // The prefix alone is not enough: some description has to follow it.
    EXPECT_GT(metadata.error().size(), std::string(GetParam().expected).size()) << metadata.error();
  } else {
    EXPECT_EQ(metadata.error(), GetParam().expected);
  }
}

// The exit status is judged before the output: a script that prints a valid "{}" and then exits
// with 3 or dies by a signal gets the analysis error, not metadata. With status 0 the output must
// be exactly one valid report, so no output at all and a second object after the first are both
// parse errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeFfprobeFailure,
    ::testing::Values(FailureCase{"nonzero_exit", "exit 1", "ffprobe failed to analyze video"},
                      FailureCase{"nonzero_exit_with_a_good_report", "printf '{}'; exit 3",
                                  "ffprobe failed to analyze video"},
                      FailureCase{"killed_by_a_signal", "printf '{}'; kill -9 $$", "ffprobe failed to analyze video"},
                      FailureCase{"empty_report", "exit 0", "Failed to parse ffprobe json: ", true},
                      FailureCase{"bad_json", "printf '{\"streams\": [}'", "Failed to parse ffprobe json: ", true},
                      FailureCase{"trailing_garbage", "printf '{}\\n{}'", "Failed to parse ffprobe json: ", true},
                      FailureCase{"duplicate_key", "printf '{\"streams\":[{\"width\":1,\"width\":2,\"height\":2}]}'",
                                  "Failed to parse ffprobe json: ", true},
                      FailureCase{"width_as_string", "printf '{\"streams\":[{\"width\":\"640\",\"height\":480}]}'",
                                  "Failed to parse ffprobe json: ", true}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(FakeFfprobe, BadJsonIsDescribedWithLineAndColumn) {
  install("printf '{\\n  \"format\": {\"duration\": \"1\"\\n}'");
  auto metadata = probe(video);
  ASSERT_FALSE(metadata.ok());
  EXPECT_EQ(metadata.error().rfind("Failed to parse ffprobe json: ", 0), 0u) << metadata.error();
  EXPECT_NE(metadata.error().find("line 3"), std::string::npos) << metadata.error();
  EXPECT_NE(metadata.error().find("column"), std::string::npos) << metadata.error();
}

TEST_F(FakeFfprobe, AProgramThatCannotStartIsReportedWithTheSystemsText) {
  install_report("{}");
  // Taking away the execute permission comes after the install, since the file must exist first.
  // The lookup still finds the file, as probe checks, and the failure comes only when the program
  // is started.
  fs::permissions(tool(), fs::perms::owner_read | fs::perms::owner_write);
  auto metadata = probe(video);
  ASSERT_FALSE(metadata.ok());
  EXPECT_EQ(metadata.error(), "Failed to run ffprobe: Permission denied (os error 13)");
}

// The metadata derived from the report: the first stream with a size, the frame-rate rule, the
// duration rule and the defaults.
struct DerivationCase {
  const char* label;
  std::string report;
  std::uint32_t width;
  std::uint32_t height;
  std::string codec;
  double fps;
  double duration;
};

// Uses the base fixture for the script and the sample video; the parameter supplies the report and
// the five values expected from it.
class ReportDerivation : public FakeFfprobe, public ::testing::WithParamInterface<DerivationCase> {};

TEST_P(ReportDerivation, GivesTheMetadata) {
  const DerivationCase& c = GetParam();
  install_report(c.report);
  auto metadata = probe(video);
  ASSERT_TRUE(metadata.ok()) << metadata.error();
  EXPECT_EQ(metadata.value().width, c.width);
  EXPECT_EQ(metadata.value().height, c.height);
  EXPECT_EQ(metadata.value().codec, c.codec);
  // The doubles are compared exactly, so "24000/1001" has to give the same double as 24000.0 /
  // 1001.0 in the table. A rate rounded to 23.976 would fail.
  EXPECT_EQ(metadata.value().fps, c.fps);
  EXPECT_EQ(metadata.value().duration, c.duration);
}

// Wraps the given fields as the only stream of a report without a format section, so no container
// duration can step in.
std::string stream(const std::string& fields) { return R"({"streams":[{)" + fields + "}]}"; }
// The text ends in a comma before the caller's fields are added, so fields must not be empty, or
// the report would not be valid JSON.
std::string sized(const std::string& fields) {
  return stream(R"("width":320,"height":240,"codec_name":"h264",)" + fields);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportDerivation,
    ::testing::Values(
        DerivationCase{"nothing_reported", "{}", 640, 480, "h264", 29.97, 60.0},
        DerivationCase{"empty_streams_and_format", R"({"streams":[],"format":{}})", 640, 480, "h264", 29.97, 60.0},
        DerivationCase{"audio_only_takes_the_container_duration",
                       R"({"streams":[{"codec_name":"aac","duration":"9.0","avg_frame_rate":"0/0"}],)"
                       R"("format":{"duration":"3.25"}})",
                       640, 480, "h264", 29.97, 3.25},
        DerivationCase{
            "audio_before_video",
            R"({"streams":[{"codec_name":"aac","duration":"9.0","avg_frame_rate":"0/0","r_frame_rate":"0/0"},)"
            R"({"codec_name":"hevc","width":1280,"height":720,"avg_frame_rate":"24000/1001",)"
            R"("r_frame_rate":"24000/1001","duration":"8.5"}],"format":{"duration":"9.1"}})",
            1280, 720, "hevc", 24000.0 / 1001.0, 8.5},
        // A picture that does not say it is attached is taken for the video.
        DerivationCase{"cover_art_first_is_chosen",
                       R"({"streams":[{"codec_name":"mjpeg","width":300,"height":300,"avg_frame_rate":"0/0",)"
                       R"("r_frame_rate":"90000/1"},{"codec_name":"h264","width":1920,"height":1080,)"
                       R"("avg_frame_rate":"25/1"}]})",
                       300, 300, "mjpeg", 90000.0, 60.0},
        // A picture attached to the file (cover art, a thumbnail) and a picture subtitle have a size
        // too, but are not the video.
        DerivationCase{"attached_cover_first_is_not_the_picture",
                       R"({"streams":[{"index":0,"codec_type":"video","codec_name":"mjpeg","width":300,"height":300,)"
                       R"("avg_frame_rate":"0/0","r_frame_rate":"90000/1","disposition":{"attached_pic":1}},)"
                       R"({"index":1,"codec_type":"video","codec_name":"h264","width":1920,"height":1080,)"
                       R"("avg_frame_rate":"25/1","disposition":{"attached_pic":0}}]})",
                       1920, 1080, "h264", 25.0, 60.0},
        DerivationCase{"picture_subtitle_first_is_not_the_picture",
                       R"({"streams":[{"index":0,"codec_type":"subtitle","codec_name":"dvd_subtitle","width":720,)"
                       R"("height":576},{"index":1,"codec_type":"video","codec_name":"mpeg2video","width":720,)"
                       R"("height":576,"avg_frame_rate":"25/1"}]})",
                       720, 576, "mpeg2video", 25.0, 60.0},
        DerivationCase{"stream_with_width_only_is_skipped",
                       R"({"streams":[{"width":10,"codec_name":"x"},{"height":20,"codec_name":"y"},)"
                       R"({"width":30,"height":40,"codec_name":"z","avg_frame_rate":"30/1"}]})",
                       30, 40, "z", 30.0, 60.0},
        DerivationCase{"zero_size_is_a_size", stream(R"("width":0,"height":0,"avg_frame_rate":"25/1")"), 0, 0, "h264",
                       25.0, 60.0},
        DerivationCase{"codec_missing", stream(R"("width":8,"height":6)"), 8, 6, "h264", 29.97, 60.0},
        DerivationCase{"codec_null", stream(R"("width":8,"height":6,"codec_name":null)"), 8, 6, "h264", 29.97, 60.0},
        DerivationCase{"ntsc_average", sized(R"("avg_frame_rate":"30000/1001","r_frame_rate":"30000/1001")"), 320, 240,
                       "h264", 30000.0 / 1001.0, 60.0},
        DerivationCase{"average_unknown_base_25", sized(R"("avg_frame_rate":"0/0","r_frame_rate":"25/1")"), 320, 240,
                       "h264", 25.0, 60.0},
        DerivationCase{"rate_120_from_the_base", sized(R"("avg_frame_rate":"120/1","r_frame_rate":"120/1")"), 320, 240,
                       "h264", 120.0, 60.0},
        DerivationCase{"average_60_is_accepted", sized(R"("avg_frame_rate":"60/1","r_frame_rate":"120/1")"), 320, 240,
                       "h264", 60.0, 60.0},
        DerivationCase{"average_just_over_60", sized(R"("avg_frame_rate":"121/2","r_frame_rate":"30/1")"), 320, 240,
                       "h264", 30.0, 60.0},
        DerivationCase{"base_rate_has_no_limit", sized(R"("avg_frame_rate":"0/0","r_frame_rate":"1000/1")"), 320, 240,
                       "h264", 1000.0, 60.0},
        DerivationCase{"both_rates_unknown", sized(R"("avg_frame_rate":"0/0","r_frame_rate":"0/0")"), 320, 240, "h264",
                       29.97, 60.0},
        DerivationCase{"rates_missing", sized(R"("duration":"1.0")"), 320, 240, "h264", 29.97, 1.0},
        DerivationCase{"negative_average_falls_to_base", sized(R"("avg_frame_rate":"-25/1","r_frame_rate":"24/1")"),
                       320, 240, "h264", 24.0, 60.0},
        DerivationCase{"plain_number_average", sized(R"("avg_frame_rate":"50")"), 320, 240, "h264", 50.0, 60.0},
        DerivationCase{"average_above_60_without_base", sized(R"("avg_frame_rate":"240/1")"), 320, 240, "h264", 29.97,
                       60.0},
        DerivationCase{"stream_duration_first",
                       R"({"streams":[{"width":2,"height":2,"duration":"4.5"}],"format":{"duration":"9.0"}})", 2, 2,
                       "h264", 29.97, 4.5},
        DerivationCase{"stream_duration_not_available",
                       R"({"streams":[{"width":2,"height":2,"duration":"N/A"}],"format":{"duration":"12.5"}})", 2, 2,
                       "h264", 29.97, 12.5},
        DerivationCase{"no_duration_anywhere", R"({"streams":[{"width":2,"height":2}],"format":{"duration":"N/A"}})", 2,
                       2, "h264", 29.97, 60.0},
        DerivationCase{"duration_with_blank", R"({"streams":[{"width":2,"height":2,"duration":" 5.0"}]})", 2, 2, "h264",
                       29.97, 60.0},
        DerivationCase{"duration_with_exponent", R"({"streams":[{"width":2,"height":2,"duration":"1e1"}]})", 2, 2,
                       "h264", 29.97, 10.0},
        DerivationCase{"odd_values_pass_through",
                       R"({"streams":[{"width":2,"height":2,"duration":"-1.5","r_frame_rate":"-3"}]})", 2, 2, "h264",
                       -3.0, -1.5},
        DerivationCase{"zero_duration", R"({"streams":[{"width":2,"height":2,"duration":"0"}]})", 2, 2, "h264", 29.97,
                       0.0},
        DerivationCase{"keys_the_probe_does_not_read",
                       R"({"streams":[{"index":0,"codec_type":"video","width":64,"height":48,"tags":{"encoder":"x"},)"
                       R"("field_order":"progressive"}],"format":{"format_name":"mov,mp4","size":"1"}})",
                       64, 48, "h264", 29.97, 60.0},
        // The size is the picture as a player shows it: turned upright, pixels made square.
        DerivationCase{"a_quarter_turn_is_shown_upright",
                       R"({"streams":[{"width":64,"height":48,"tags":{"rotate":"90"}}]})", 48, 64, "h264", 29.97, 60.0},
        DerivationCase{"narrow_pixels_are_shown_narrower",
                       R"({"streams":[{"width":720,"height":480,"sample_aspect_ratio":"10:11"}]})", 655, 480, "h264",
                       29.97, 60.0}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

}  // namespace
}  // namespace kestrova::media
