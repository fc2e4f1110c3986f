// The real `kestrova` executable driven as scripts and support staff drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/command_world.h"
#include "core/json.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace kestrova::cli {
namespace {

namespace fs = std::filesystem;
using core::Json;
using test_support::CommandWorld;
using test_support::json_quoted;
using test_support::lines_of;
using test_support::ProgramRun;
using test_support::run_program;

// Each test starts the built program as a child process and judges it from outside, by exit
// status, standard output and standard error. kestrova() passes a plain argument list;
// kestrova_ipc() writes the requests to a file in the test's world and feeds them to the program
// as standard input. The ipc tests therefore hand over all requests of a run at once and look at
// the answers only after the process has ended. Clips, folders and outputs live under the
// CommandWorld's root.
const std::string kKestrova = KESTROVA_EXECUTABLE;

// Takes the arguments by value so that the program's own path can be put in front: {"probe",
// "x.mp4"} runs as {kKestrova, "probe", "x.mp4"}.
ProgramRun kestrova(std::vector<std::string> args) {
  args.insert(args.begin(), kKestrova);
  return run_program(args);
}

// `kestrova ipc` with the given lines on its standard input.
ProgramRun kestrova_ipc(const CommandWorld& world, const std::string& requests) {
  // Every run in one world uses the same file name. That works because a run has ended before the
  // next requests are written.
  const fs::path input = world.root() / "requests.jsonl";
  test_support::write_file(input, requests);
  return run_program({kKestrova, "ipc"}, input);
}

TEST(KestrovaExecutable, PrintsItsVersion) {
  ProgramRun run = kestrova({"--version"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find(KESTROVA_VERSION), std::string::npos) << run.out;
}

TEST(KestrovaExecutable, PrintsHelpNamingTheHeadlessCommands) {
  ProgramRun run = kestrova({"--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("probe"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ipc"), std::string::npos) << run.out;
}

TEST(KestrovaProbe, PrintsTheRecordOfARealClip) {
  CommandWorld world;
  fs::path clip =
      world.clip("holiday clip.mp4", {.width = 96, .height = 64, .rate = "30000/1001", .video_seconds = 0.4});
  ProgramRun run = kestrova({"probe", clip.string()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto lines = lines_of(run.out);
  // Stops the test here when nothing was printed, since lines[0] and out.back() below need some
  // output.
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  Json record = Json::parse(lines[0]);
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  // The expected names are not in alphabetical order, so this pins the order in which the fields
  // are printed as well as the set of them.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "duration", "fps", "width", "height", "codec"}));
  EXPECT_EQ(record["name"], "holiday clip.mp4");
  EXPECT_EQ(record["path"], clip.string());
  EXPECT_EQ(record["size"], fs::file_size(clip));
  // Compared exactly, without a tolerance: the printed number must carry enough digits to read
  // back as the same double as 30000/1001, about 29.97.
  EXPECT_EQ(record["fps"], 30000.0 / 1001.0);
  EXPECT_EQ(record["width"], 96);
  EXPECT_EQ(record["height"], 64);
  EXPECT_EQ(record["codec"], "h264");
  // Frames do not divide the requested time evenly (0.4 s at 29.97 fps is about 11.99 frames), so
  // the duration may differ from it by up to 0.1 s.
  EXPECT_NEAR(record["duration"].get<double>(), 0.4, 0.1);
}

TEST(KestrovaProbe, PathWithALeadingDashAfterTheSeparator) {
  CommandWorld world;
  fs::path clip = world.clip("clip.mp4");
  fs::copy_file(clip, world.root() / "-clip.mp4");
  // The name is relative, so it is found only because the program runs with the world's root as
  // its working directory. Without "--" the leading dash would make it look like an option.
  ProgramRun run = kestrova({"probe", "--", "-clip.mp4"});
  EXPECT_EQ(run.code, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  Json record = Json::parse(run.out);
  EXPECT_EQ(record["name"], "-clip.mp4");
  // The path comes back as it was given, not made absolute.
  EXPECT_EQ(record["path"], "-clip.mp4");
  EXPECT_EQ(record["width"], 32);
}

TEST(KestrovaProbe, ReportsFailuresOnStandardErrorWithStatusOne) {
  CommandWorld world;
  // A folder exists, so it gets past the check for a missing file and fails only in ffprobe. The
  // two cases thus reach two different errors.
  fs::create_directories(world.root() / "a folder");
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string missing = (world.root() / "missing.mp4").string();
  for (const Case& c : {Case{missing, "File does not exist: " + missing},
                        Case{(world.root() / "a folder").string(), "ffprobe failed to analyze video"}}) {
    ProgramRun run = kestrova({"probe", c.path});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared: the message and one line end, with nothing before
    // or after.
    EXPECT_EQ(run.err, c.error + "\n");
  }
}

TEST(KestrovaProbe, WithoutAFileIsAUsageError) {
  ProgramRun run = kestrova({"probe"});
  EXPECT_TRUE(run.exited);
  // Only a non-zero status and some message are asked for, so the wording of the usage error may
  // change freely.
  EXPECT_NE(run.code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(run.err.empty());
}

// What the cluster commands say without a cluster to ask: usage errors and renders that are not
// there are told apart from failures, on standard error.
TEST(KestrovaCluster, RefusesWhatItCannotFind) {
  CommandWorld world;
  fs::create_directories(world.root() / "empty");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  };
  const std::string empty = (world.root() / "empty").string();
  // The last two rows differ only in the task: 9 has no segment in 0-3 and is a usage error with
  // status 2, while 1 has one, so the command gets as far as the empty folder and fails with
  // status 1.
  const Case cases[] = {
      {{"render", "x.mp4", "--detach"}, 2, "--detach requires --cluster"},
      {{"render", "x.mp4", "--work-dir", "/shared"}, 2, "--work-dir requires --cluster"},
      {{"render", "x.mp4", "--cluster", "pbs"}, 2, "pbs not in {slurm}"},
      {{"status", (world.root() / "gone").string()}, 2, "No such folder or job: " + (world.root() / "gone").string()},
      {{"status", empty}, 2, "No cluster render in " + empty},
      {{"cancel", empty}, 2, "No cluster render in " + empty},
      {{"status", "4294967295123"},
       2,
       "The queue does not know job 4294967295123 (any more): name the render's folder"},
      {{"cluster-segment", empty, "--segments", "0-3", "--task", "9"}, 2, "no segment for this task (segments 0-3)"},
      {{"cluster-segment", empty, "--segments", "0-3", "--task", "1"}, 1, "Not a cluster render folder"},
  };
  for (const auto& c : cases) {
    ProgramRun run = kestrova(c.args);
    EXPECT_TRUE(run.exited);
    // Reading args[1] needs every row to have at least two arguments; keep to that when adding
    // one.
    EXPECT_EQ(run.code, c.code) << c.args[0] << " " << c.args[1] << "\n" << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << run.out;
  }
}

TEST(KestrovaIpc, AnswersLinesInOrderAndExitsAtTheEndOfInput) {
  CommandWorld world;
  const std::string clip = world.clip("clip.mp4").string();
  const std::string missing = (world.root() / "gone.mp4").string();
  // The last request has no line end and must still be answered. The garbage line in the middle
  // must cost only its own answer, not those after it.
  ProgramRun run = kestrova_ipc(world, R"({"id":1,"cmd":"cancel_render"})"
                                       "\n"
                                       R"({"id":2,"cmd":"probe_video","args":{"path":)" +
                                           json_quoted(missing) +
                                           "}}\n"
                                           "garbage\n"
                                           R"({"id":3,"cmd":"show_in_finder","args":{"path":)" +
                                           json_quoted(clip) +
                                           "}}\n"
                                           R"({"id":4,"cmd":"get_system_capabilities","args":{}})"
                                           "\n"
                                           R"({"id":5,"cmd":"no_such_command"})");
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.code, 0) << run.err;
  auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out;
  // Cancelling while nothing renders is no error, and a request may leave out "args".
  EXPECT_EQ(lines[0], R"({"id":1,"ok":null})");
  EXPECT_EQ(lines[1], R"({"id":2,"err":)" + json_quoted("File does not exist: " + missing) + "}");
  // rfind with position 0 is a test for a prefix: the id must be null because none could be read,
  // while the parser's wording is left open.
  EXPECT_EQ(lines[2].rfind(R"({"id":null,"err":")", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], R"({"id":3,"ok":null})");
  EXPECT_EQ(lines[4].rfind(R"({"id":4,"ok":{"os":")", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], R"({"id":5,"err":"Unknown command: no_such_command"})");
}

TEST(KestrovaIpc, EmptyInputExitsAtOnce) {
  CommandWorld world;
  ProgramRun run = kestrova_ipc(world, "");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "");
}

// The whole road of a full render as a script drives it: probe, preview, render, cancel, reveal.
TEST(KestrovaIpc, DrivesTheWholeRoad) {
  CommandWorld world;
  const std::string clip = world.clip("road trip.mp4").string();
  // The trailing slash goes with an output that names a folder; the program then makes up the file
  // name from the clip's name, the preset and the scale.
  const std::string output = (world.root() / "export").string() + "/";
  fs::create_directories(output);
  ProgramRun run = kestrova_ipc(
      world, R"({"id":1,"cmd":"probe_video","args":{"path":)" + json_quoted(clip) + "}}\n" +
                 R"({"id":2,"cmd":"render_preview","args":{"inputPath":)" + json_quoted(clip) +
                 R"(,"startSec":0,"scale":2,"deinterlace":false,"preset":"anime","targetFps":null}})" + "\n");
  ASSERT_EQ(run.code, 0) << run.err;
  auto preview_lines = lines_of(run.out);
  // The probe's answer, at least one progress event and the preview's answer; how many progress
  // events come in between is left open.
  ASSERT_GE(preview_lines.size(), 3u) << run.out;
  EXPECT_EQ(preview_lines[0].rfind(R"({"id":1,"ok":{"name":"road trip.mp4",)", 0), 0u) << preview_lines[0];
  EXPECT_EQ(preview_lines[1].rfind(R"({"event":"render-progress","payload":{"stage":"Extracting frames...",)", 0), 0u)
      << preview_lines[1];
  EXPECT_EQ(preview_lines.back().rfind(R"({"id":2,"ok":{"original_path":)", 0), 0u) << preview_lines.back();

  // Both requests are in the input from the start, so the reveal is answered while the render
  // still runs. That is why answer 3 must be the last line and answer 4 is looked for anywhere.
  // The end of input does not cut the render short.
  run = kestrova_ipc(world, R"({"id":3,"cmd":"upscale_video","args":{"inputPath":)" + json_quoted(clip) +
                                R"(,"outputPath":)" + json_quoted(output) +
                                R"(,"scale":2,"deinterlace":true,"preset":"lowres"}})" + "\n" +
                                R"({"id":4,"cmd":"show_in_finder","args":{"path":)" +
                                json_quoted(output + "road trip_kestrova_lowres_2x.mp4") + "}}\n");
  ASSERT_EQ(run.code, 0) << run.err;
  auto render_lines = lines_of(run.out);
  ASSERT_GE(render_lines.size(), 3u) << run.out;
  EXPECT_EQ(render_lines.back(), R"({"id":3,"ok":)" + json_quoted(output + "road trip_kestrova_lowres_2x.mp4") + "}");
  EXPECT_TRUE(fs::exists(output + "road trip_kestrova_lowres_2x.mp4"));
  EXPECT_NE(std::find(render_lines.begin(), render_lines.end(), R"({"id":4,"ok":null})"), render_lines.end())
      << run.out;
}

}  // namespace
}  // namespace kestrova::cli
