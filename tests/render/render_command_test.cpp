// `kestrova render` and `kestrova preview` through the real executable.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "core/json.h"
#include "platform/child_process.h"
#include "render_sandbox.h"
#include "support/program_run.h"

namespace kestrova::testing {
namespace {

// `kestrova ARGS...` run to its end through the executable under test.
test_support::ProgramRun kestrova(std::vector<std::string> args) {
  // The path of the executable goes in front because run_program takes the whole command line as
  // one list, program first. `args` is a copy, so the caller's list stays as it was.
  args.insert(args.begin(), KESTROVA_EXECUTABLE);
  return test_support::run_program(args);
}

// Parses each non-empty line on its own. "{}\n[]" gives "{}" from 0 to 2, then start is 3, no
// newline is found, end becomes 5 and "[]" is parsed; start is then 6, past the size, and the loop
// ends.
std::vector<core::Json> json_lines(const std::string& text) {
  std::vector<core::Json> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // An empty line has end equal to start and is skipped, as there is nothing in it to parse.
    if (end > start) lines.push_back(core::Json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

TEST(RenderCommand, BatchWithOneGoodAndOneBrokenFile) {
  RenderSandbox sandbox;
  auto good = sandbox.make_clip("good.mp4", 32, 24, "10", 1.0, true);
  // Plain text under a video's name: the file exists, so it is the probe that has to turn it down.
  std::ofstream(sandbox.root() / "broken.mp4") << "not a video";
  fs::create_directories(sandbox.root() / "export");
  test_support::ProgramRun run = kestrova({"render", good.string(), (sandbox.root() / "broken.mp4").string(),
                                           "--output", (sandbox.root() / "export").string()});
  // One failed file is enough for status 1, even though the other one was rendered; the checks
  // below show that the good output is still there.
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_TRUE(fs::exists(sandbox.root() / "export" / "good_kestrova_vhs_2x.mp4"));
  EXPECT_NE(run.out.find("good_kestrova_vhs_2x.mp4"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ffprobe failed to analyze video"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 done, 1 failed, 0 skipped"), std::string::npos) << run.out;
  EXPECT_TRUE(sandbox.work_directories("kestrova_").empty());
}

// An --output ending in "/" names a folder: a new one is made (with the folders above it); one
// that cannot be made fails before any work with the reason.
TEST(RenderCommand, AnOutputFolderThatDoesNotExistYetIsMade) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("walk.mp4", 32, 24, "10", 1.0, true);
  fs::path folder = sandbox.root() / "restored tapes" / "1994";
  // The slash is added by hand because the path, built from names, does not end in one. Both
  // "restored tapes" and "1994" are new here.
  auto made = kestrova({"render", clip.string(), "--output", folder.string() + "/"});
  EXPECT_EQ(made.code, 0) << made.out << made.err;
  EXPECT_TRUE(fs::is_regular_file(folder / "walk_kestrova_vhs_2x.mp4"));

  std::ofstream(sandbox.root() / "notes.txt") << "a file, not a folder";
  // A path below a regular file cannot be made by anyone, root included, so this fails the same
  // way under every user.
  fs::path impossible = sandbox.root() / "notes.txt" / "out";
  auto refused = kestrova({"render", clip.string(), "--output", impossible.string() + "/"});
  EXPECT_EQ(refused.code, 1);
  // Compared whole, so a second message or a progress line on stderr would fail too. The folder is
  // shown with its slash, as it was typed.
  EXPECT_EQ(refused.err,
            "kestrova: cannot make the output folder " + impossible.string() + "/: Not a directory (os error 20)\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(sandbox.work_directories("kestrova_").empty());
}

// Typed at an interactive terminal: the tools must neither stop on the terminal (a tool in a
// process group of its own that touches it is stopped) nor print over Kestrova's own line.
TEST(RenderCommand, AtATerminalOnlyKestrovasOwnOutputShowsAndTheRenderFinishes) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("walk.mp4", 32, 24, "10", 1.0, true);
  // `script -c` hands this string to a shell, hence the single quotes around the executable and
  // the paths.
  std::string command = std::string("'") + KESTROVA_EXECUTABLE + "' render '" + clip.string() + "' --output '" +
                        sandbox.root().string() + "/'";
  // `script` runs the command on a pseudo-terminal of its own; `timeout` ends a render that hangs.
  auto run = platform::run_and_capture(
      {.program = "timeout", .args = {"-s", "KILL", "120", "script", "-q", "-e", "-c", command, "/dev/null"}});
  // This says only that the outer command could be run and captured. How the render ended is in
  // the status below, which `script -e` passes on from the command it ran.
  ASSERT_TRUE(run.ok()) << run.error();
  // A pseudo-terminal carries stdout and stderr as one stream, so this holds all the render showed
  // on either.
  const std::string& shown = run.value().out;
  EXPECT_TRUE(run.value().status.success()) << shown;
  EXPECT_TRUE(fs::exists(sandbox.root() / "walk_kestrova_vhs_2x.mp4")) << shown;
  EXPECT_NE(shown.find("1 done, 0 failed, 0 skipped"), std::string::npos) << shown;
  // Pieces of ffmpeg's usual banner, stream listing, encoder log and progress line; one of them on
  // the screen means a tool wrote to the terminal directly.
  for (const char* noise : {"ffmpeg version", "Input #0", "Stream mapping", "x264 [info]", "frame="}) {
    EXPECT_EQ(shown.find(noise), std::string::npos) << noise << " in:\n" << shown;
  }
}

TEST(RenderCommand, JsonLinesCarryEventsResultsAndTheSummary) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("walk.mp4", 32, 24, "15", 1.0, false);
  test_support::ProgramRun run = kestrova({"render", clip.string(), "--preset", "fps60", "--fps", "2x", "--json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  auto lines = json_lines(run.out);
  // The extracting event, the interpolating event, the result and the summary make at least four
  // lines. Stopping here also keeps front() and the index size() - 2 below valid.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front()["event"], "render-progress");
  EXPECT_EQ(lines.front()["file"], clip.string());
  EXPECT_EQ(lines.front()["payload"]["stage"], "Extracting frames...");
  bool interpolated = false;
  for (const auto& line : lines) {
    // `line` is const, so a lookup cannot add a missing key; contains() is asked first because not
    // every line needs to have a payload. Twice the clip's 15 FPS gives the 30 in the stage.
    if (line.contains("payload") && line["payload"]["stage"] == "Interpolating motion (30 FPS)...") interpolated = true;
  }
  EXPECT_TRUE(interpolated);
  // One clip gives one result, and it comes just before the closing summary.
  const auto& result = lines[lines.size() - 2];
  EXPECT_EQ(result["ok"], (sandbox.root() / "walk_kestrova_30fps.mp4").string());
  EXPECT_EQ(lines.back()["summary"], (core::Json{{"done", 1}, {"failed", 0}, {"skipped", 0}}));
}

// Puts a logging ffprobe in the sandbox's tool folder (where the renders look first): each run
// writes its arguments as a line to the returned file, then runs the real one.
fs::path count_ffprobe_runs(RenderSandbox& sandbox) {
  fs::path log = sandbox.root() / "ffprobe-runs.log";
  fs::path wrapper = sandbox.tools() / "ffprobe";
  // The real ffprobe is named by its full path, so the wrapper cannot find itself again, and exec
  // passes on its output and exit status unchanged. "$*" joins the arguments into one log line per
  // run. The temporary stream closes at the end of this statement, so the script is complete
  // before it is run.
  std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log.string() << "'\nexec /usr/bin/ffprobe \"$@\"\n";
  // A newly written file has no execute permission.
  fs::permissions(wrapper, fs::perms::owner_all);
  return log;
}

// Counts lines, not occurrences: a run that names the text twice counts once. A log that was never
// written reads as empty and gives 0.
std::size_t lines_naming(const fs::path& log, const std::string& text) {
  std::ifstream in(log);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

// One command line: the executable, `command`, the clip, `choices` and then --json. The name also
// becomes the test's name, so it may hold only letters, digits and underscores.
struct OneProbe {
  const char* name;
  std::vector<std::string> command;  // after the executable, before the clip
  std::vector<std::string> choices;  // after the clip
  const char* stage;                 // a stage the render must reach
};

// GoogleTest finds this by the argument's type and shows the row's name in failures instead of its
// raw bytes.
void PrintTo(const OneProbe& row, std::ostream* out) { *out << row.name; }

class SourceProbes : public ::testing::TestWithParam<OneProbe> {};

// The render looks at its source once: a smoothing target of twice the source's rate is resolved
// from that look, not from one of the command line's own.
TEST_P(SourceProbes, TheSourceIsProbedOncePerRender) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("walk.mp4", 32, 24, "15", 1.0, false);
  // The wrapper has to be in place before the program starts, or its first look at the source
  // would go uncounted.
  fs::path log = count_ffprobe_runs(sandbox);
  std::vector<std::string> command{KESTROVA_EXECUTABLE};
  command.insert(command.end(), GetParam().command.begin(), GetParam().command.end());
  command.push_back(clip.string());
  command.insert(command.end(), GetParam().choices.begin(), GetParam().choices.end());
  command.push_back("--json");
  test_support::ProgramRun run = test_support::run_program(command);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // Reaching the stage shows that the rate or the upscaling was really worked out, so the count
  // below belongs to a full render.
  EXPECT_NE(run.out.find(GetParam().stage), std::string::npos) << run.out;
  // Only runs naming the source count, not those on other files. Zero fails as well as two, so a
  // wrapper that was passed over cannot look like success.
  EXPECT_EQ(lines_naming(log, clip.string()), 1u) << "ffprobe runs on the source";
}

// The source runs at 15 FPS: "2x" needs that rate to arrive at 30, while "60" is given outright
// and the upscale asks for no rate.
INSTANTIATE_TEST_SUITE_P(
    Commands, SourceProbes,
    ::testing::Values(OneProbe{"render_twice", {"render"}, {"--preset", "fps60", "--fps", "2x"}, "(30 FPS)"},
                      OneProbe{"render_fixed", {"render"}, {"--preset", "fps60", "--fps", "60"}, "(60 FPS)"},
                      OneProbe{"render_upscale", {"render"}, {"--preset", "vhs", "--no-resume"}, "Upscaling"},
                      OneProbe{"preview_twice", {"preview"}, {"--preset", "fps60", "--fps", "2x"}, "(30 FPS)"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RenderCommand, PreviewPrintsBothClipsAndTheOutputSize) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("clip.mp4", 32, 24, "10", 4.0, false);
  test_support::ProgramRun run = kestrova({"preview", clip.string(), "--at", "0.5", "--scale", "4"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("original_3s.mp4"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("enhanced_3s.mp4"), std::string::npos) << run.out;
  // Four times 32 by 24 is 128 by 96.
  EXPECT_NE(run.out.find("128×96"), std::string::npos) << run.out;
}

TEST(RenderCommand, FilmOnTapeIsSaidAndNoIvtcTurnsItOff) {
  RenderSandbox sandbox;
  // Pattern 23 spreads four film frames over five interlaced ones: 24000/1001 times 5/4 is
  // 30000/1001. The 3.003 seconds hold 72 film frames, which become 90 on the tape.
  fs::path tape =
      sandbox.make_with_ffmpeg("tape.mpg", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=24000/1001", "-t", "3.003",
                                            "-vf", "telecine=pattern=23", "-r", "30000/1001", "-c:v", "mpeg2video",
                                            "-q:v", "2", "-flags", "+ilme+ildct", "-top", "1"});
  const std::string film = "Film detected: restoring 23.976 frames instead of 29.97";
  test_support::ProgramRun said = kestrova({"preview", tape.string(), "--preset", "vhs"});
  ASSERT_EQ(said.code, 0) << said.out << said.err;
  // Both streams are searched, so the test does not depend on which one carries the notice.
  EXPECT_NE((said.out + said.err).find(film), std::string::npos) << said.out << said.err;
  test_support::ProgramRun off = kestrova({"preview", tape.string(), "--preset", "vhs", "--no-ivtc"});
  ASSERT_EQ(off.code, 0) << off.out << off.err;
  // Only the opening words are looked for, so a notice with other rates would fail here too.
  EXPECT_EQ((off.out + off.err).find("Film detected"), std::string::npos) << off.out << off.err;
}

TEST(RenderCommand, UsageErrorsExitWithTwo) {
  RenderSandbox sandbox;
  // The test makes none of these clips, so status 2 has to come from the arguments: no clip, an
  // unknown scale or preset, two opposite switches, two clips for one output file, and a negative
  // time.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"render"},
           {"render", "a.mp4", "--scale", "3"},
           {"render", "a.mp4", "--preset", "sepia"},
           {"render", "a.mp4", "--deinterlace", "--no-deinterlace"},
           {"render", "a.mp4", "b.mp4", "--output", "single.mp4"},
           {"preview", "a.mp4", "--at", "-1"},
       }) {
    EXPECT_EQ(kestrova(args).code, 2) << args.size();
  }
}

// Ctrl-C stops the render cleanly, keeps what it finished (here nothing yet) and says how to go on.
TEST(RenderCommand, InterruptStopsCleanlyWithStatus130) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("slow.mp4", 32, 24, "10", 1.0, false);
  sandbox.set_knob("STANDIN_DELAY", "1");
  auto child = platform::ChildProcess::spawn({.program = KESTROVA_EXECUTABLE,
                                              .args = {"render", clip.string(), "--json"},
                                              .stdin_mode = platform::StreamMode::Null,
                                              .stdout_mode = platform::StreamMode::Pipe});
  ASSERT_TRUE(child.ok());
  // Wait until the slow upscaler runs, then press Ctrl-C once.
  std::string seen;
  char buffer[4096];
  // The text is gathered over all reads, because a read may end in the middle of the words looked
  // for.
  while (seen.find("Upscaling frames...") == std::string::npos) {
    ssize_t n = ::read(child.value().stdout_pipe().get(), buffer, sizeof buffer);
    // Zero means the program closed its output before it reached the upscaler; without this the
    // loop would never end.
    ASSERT_GT(n, 0) << seen;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  ::kill(child.value().pid(), SIGINT);
  // Read to the end before waiting: a child blocked on a full pipe would never exit, and wait()
  // would not return.
  while (true) {
    ssize_t n = ::read(child.value().stdout_pipe().get(), buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  auto status = child.value().wait();
  ASSERT_TRUE(status.ok());
  // The program has to end by itself, not be killed by the signal; 130 is then 128 plus SIGINT's
  // 2.
  EXPECT_TRUE(status.value().exited);
  EXPECT_EQ(status.value().code, 130) << seen;
  // The clip's 10 frames make a single segment, and it was interrupted while being upscaled, hence
  // 0 of 1.
  EXPECT_NE(seen.find("Stopped; 0 of 1 segments kept. Run the same command to go on, or add --no-resume to start "
                      "afresh."),
            std::string::npos)
      << seen;
  EXPECT_TRUE(sandbox.work_directories("kestrova_").empty());
}

}  // namespace
}  // namespace kestrova::testing
