// The render engine's segments: a render divided into segments gives the frames, length and sound
// of one unbroken run; it keeps only a few segments' frames on disk; it goes on from its last
// finished segment after being killed or failing; and a cancel at any stage leaves nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "colour_clip.h"
#include "picture_checks.h"
#include "platform/child_process.h"
#include "render/render_engine.h"
#include "render/render_state.h"
#include "render_sandbox.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::probe_streams;
using testing::restored_segments;
using testing::RenderSandbox;
using testing::stream_of;

// Frames per segment, far above the longest clip here (4 s at 25 fps is 100 frames), so the whole
// video fits into one segment and the render serves as the unbroken reference.
constexpr std::uint32_t kOneSegment = 100000;

using testing::colour_clip;
using testing::expect_same_frames;
using testing::fingerprints;
using testing::Fingerprints;

// What a finished render is compared by. A failed render leaves it default-constructed, so empty
// `frames` also means that there was no output.
struct Rendered {
  fs::path output;
  Fingerprints frames;
  double video_seconds = 0;
  double audio_seconds = 0;
};

// Renders `clip` at scale 2 into its own folder under the sandbox, so that two renders of one clip
// do not write to the same file. A failure is reported with EXPECT, since ASSERT cannot be used in
// a function that returns a value; the caller then gets empty frames.
Rendered render_into(RenderSandbox& sandbox, const fs::path& clip, const std::string& folder,
                     std::optional<std::string> preset, std::optional<double> target, std::uint32_t segment_frames) {
  fs::create_directories(sandbox.root() / folder);
  // Joining with "" ends the path in a slash, which marks the output as a folder and leaves the
  // file name to the engine.
  auto result = render_full_video(clip.string(), (sandbox.root() / folder / "").string(), 2, false, preset, target,
                                  sandbox.recorder(), sandbox.cancel_flag, {}, segment_frames);
  EXPECT_TRUE(result.ok()) << result.error();
  if (!result.ok()) return {};
  auto probe = probe_streams(result.value());
  return {result.value(), fingerprints(result.value()), std::stod(stream_of(probe, "video").value("duration", "0")),
          std::stod(stream_of(probe, "audio").value("duration", "0"))};
}

// One source and the way to render it. `make` is a function because the clip has to be made inside
// the sandbox, which exists only once the test body runs.
struct EqualityCase {
  std::string name;
  std::function<fs::path(RenderSandbox&)> make;
  std::optional<std::string> preset;
  std::optional<double> target;
  std::uint32_t segment_frames;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EqualityCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const EqualityCase& c, std::ostream* out) { *out << c.name; }

class SegmentedRenderEquality : public ::testing::TestWithParam<EqualityCase> {};

// Renders the same clip twice in one sandbox, first as one segment and then in segments of
// `segment_frames`, and compares the two results. No expected frames are stored: the unbroken run
// is the measure.
TEST_P(SegmentedRenderEquality, GivesTheFramesLengthAndSoundOfOneRun) {
  const EqualityCase& c = GetParam();
  RenderSandbox sandbox;
  fs::path clip = c.make(sandbox);
  Rendered whole = render_into(sandbox, clip, "whole", c.preset, c.target, kOneSegment);
  Rendered segmented = render_into(sandbox, clip, "segmented", c.preset, c.target, c.segment_frames);
  // Two failed renders would both have empty frames and compare as equal, so the reference has to
  // hold something before the comparison means anything.
  ASSERT_FALSE(whole.frames.empty());
  expect_same_frames(segmented.frames, whole.frames, c.name);
  // A millisecond is far less than one frame (20 ms at 50 fps), so a single frame lost or doubled
  // at a join shows up here as well.
  EXPECT_NEAR(segmented.video_seconds, whole.video_seconds, 1e-3);
  EXPECT_NEAR(segmented.audio_seconds, whole.audio_seconds, 1e-3);
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
  EXPECT_TRUE(fs::is_empty(sandbox.renders())) << "a finished render keeps no state";
}

// The lengths are chosen for their tails. 1.4 s at 25 fps is 35 frames, in sixes five full
// segments and a tail of 5. 1.0 s is 25 frames, which would leave a tail of 1, so the fourth
// segment takes 7 instead. 1.5 s at 24 fps is 36 frames, in eights four segments and a tail of 4,
// and 8 is a multiple of the 2 input frames in the 5:2 ratio.
INSTANTIATE_TEST_SUITE_P(
    Sources, SegmentedRenderEquality,
    ::testing::Values(
        EqualityCase{"upscaling", [](RenderSandbox& s) { return colour_clip(s, "clip.mp4", "25", 1.4); }, "vhs",
                     std::nullopt, 6},
        EqualityCase{"doubling_the_rate_across_joins",
                     [](RenderSandbox& s) { return colour_clip(s, "clip.mp4", "25", 1.4); }, "fps60", 50.0, 6},
        EqualityCase{"a_one_frame_tail_joins_the_last_segment",
                     [](RenderSandbox& s) { return colour_clip(s, "clip.mp4", "25", 1.0); }, "fps60", 50.0, 6},
        EqualityCase{"24_fps_to_60_across_joins",
                     [](RenderSandbox& s) { return colour_clip(s, "clip.mp4", "24", 1.5); }, "fps60", 60.0, 8},
        EqualityCase{"open_GOP_MPEG2_capture",
                     [](RenderSandbox& s) {
                       // Groups of 12 pictures with B-frames, cut into segments of 7: the joins at
                       // frames 7, 14, 21, 28 and 35 all miss the multiples of 12, so segments
                       // begin in the middle of a group, where a frame cannot be decoded without
                       // its neighbours.
                       return colour_clip(
                           s, "capture.mpg", "25", 1.6,
                           {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-q:v", "2", "-c:a", "mp2", "-f", "mpeg"});
                     },
                     "vhs", std::nullopt, 7},
        EqualityCase{"phone_clip_with_uneven_frame_timing",
                     [](RenderSandbox& s) {
                       // From frame 20 on, each timestamp is 0.2 s later: frame 19 stands at 0.633
                       // s and frame 20 at 0.867 s instead of 0.667 s. `-fps_mode vfr` keeps that
                       // gap in the file rather than filling it with repeated frames. The
                       // backslash keeps the comma inside the expression from ending the filter.
                       return colour_clip(s, "phone.mp4", "30", 1.5,
                                          {"-vf", "setpts='N/30/TB+gte(N\\,20)*0.2/TB'", "-fps_mode", "vfr", "-c:v",
                                           "libx264", "-preset", "ultrafast", "-crf", "10", "-pix_fmt", "yuv420p"});
                     },
                     "vhs", std::nullopt, 5}),
    [](const auto& test_case) { return test_case.param.name; });

// While the runner restores one segment, the next one is extracted and the one before encoded:
// never more than three segments' frames (source and restored) on disk.
TEST(SegmentedRender, KeepsAtMostThreeSegmentsOfFramesOnDisk) {
  // 100 frames in segments of 8 make twelve full segments and a tail of 4, enough for the work on
  // neighbouring segments to overlap many times.
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "long.mp4", "25", 4.0);
  sandbox.set_knob("STANDIN_DISK_LOG", (sandbox.root() / "disk.txt").string());
  Rendered rendered = render_into(sandbox, clip, "out", "vhs", std::nullopt, 8);
  ASSERT_EQ(rendered.frames.size(), 100u);
  std::ifstream log(sandbox.root() / "disk.txt");
  int most = 0;
  // Takes the highest count in the log; reading stops at the end of the file or at the first thing
  // that is not a number.
  for (int count = 0; log >> count;) most = std::max(most, count);
  // A missing or empty log would leave `most` at 0 and pass the upper limit below, so this proves
  // that something was counted.
  EXPECT_GT(most, 0);
  // Three segments of 8 source frames and 8 restored ones, and the lookahead-free staging slack.
  EXPECT_LE(most, 3 * (8 + 8) + 1);
}

// --- Cancelling at each stage -------------------------------------------------------------------

// An ffmpeg in the tool directory (taken first) that stands still, as a slow disk or a long video
// would make it, when its command line holds `marker`; it notes that it started.
void make_ffmpeg_stand_still_at(RenderSandbox& sandbox, const std::string& marker) {
  // `$*` joins the arguments into one string, so a marker may span two of them, as "-f concat"
  // does. `exec` puts the sleep in the shell's own process, so stopping that process stops the
  // sleep too. Other calls go on to ffmpeg by its full path, since the bare name could lead back
  // to this script. The marker and the sandbox path stand in single quotes and must not contain
  // one.
  test_support::write_file(sandbox.tools() / "ffmpeg", "#!/bin/sh\ncase \"$*\" in *'" + marker + "'*) touch '" +
                                                           (sandbox.root() / "standing").string() +
                                                           "'; exec sleep 60;; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
  fs::permissions(sandbox.tools() / "ffmpeg", fs::perms::owner_all);
}

// `arrange` makes one stage stand still, and has to see to it that the file "standing" appears,
// because the cancelling thread waits for it.
struct StageCase {
  std::string stage;
  std::function<void(RenderSandbox&)> arrange;
};

TEST(SegmentedRender, CancelAtAnyStageStopsAtOnceAndLeavesNothing) {
  const std::vector<StageCase> cases{
      {"extracting", [](RenderSandbox& s) { make_ffmpeg_stand_still_at(s, "-q:v 1"); }},
      {"restoring",
       [](RenderSandbox& s) {
         // Here the runner is what stalls, not ffmpeg, so no script would write "standing". It is
         // written beforehand, and the cancel comes 300 ms after the thread starts.
         s.set_knob("STANDIN_DELAY", "60");
         test_support::write_file(s.root() / "standing", "");
       }},
      {"encoding a piece", [](RenderSandbox& s) { make_ffmpeg_stand_still_at(s, "-frames:v"); }},
      {"assembling", [](RenderSandbox& s) { make_ffmpeg_stand_still_at(s, "-f concat"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    RenderSandbox sandbox;
    fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.0);
    // Done after the clip is made, so that an ffmpeg standing still cannot catch the making of the
    // clip itself.
    c.arrange(sandbox);
    // Lets the thread below leave its loop if the render ends without reaching the stage;
    // otherwise "standing" might never appear and `join` would wait for ever.
    std::atomic<bool> finished{false};
    auto flag = sandbox.cancel_flag;
    // The render blocks this thread, so the cancel has to come from another one. The 300 ms after
    // the marker appears give the stalled tool time to be really under way.
    std::thread canceller([&] {
      while (!finished && !fs::exists(sandbox.root() / "standing"))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Discard asks for everything to be dropped, finished pieces included, which is why the
      // renders folder has to be empty further down.
      core::request_stop(flag, core::StopRequest::Discard);
    });
    auto result = render_full_video(clip.string(), "", 2, false, std::string("vhs"), std::nullopt, sandbox.recorder(),
                                    flag, {}, 10);
    // Has to be set before `join`, or a render that failed early would leave the thread looping.
    finished = true;
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Upscale cancelled by user");
    EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
    EXPECT_TRUE(fs::is_empty(sandbox.renders())) << "no state, no pieces";
    // Only the top level is searched, where the output would be written beside the clip. The
    // sandbox's own cache/kestrova folder lies one level deeper and does not count.
    for (const auto& entry : fs::directory_iterator(sandbox.root())) {
      EXPECT_EQ(entry.path().filename().string().find("kestrova"), std::string::npos) << entry.path();
    }
  }
}

// --- Going on after a failure or a kill -----------------------------------------------------------

// The segments the stand-in runner was started on, in order ("segment_000002", ...).
// An ffmpeg that fails, as a full disk makes it, when it writes the piece of `segment`.
void make_disk_full_at(RenderSandbox& sandbox, const std::string& segment) {
  // The pattern needs the segment's "/out" path and, after it, "-frames:v". That picks the command
  // that encodes this segment's piece, while other commands naming the segment go through to
  // ffmpeg. The message goes to stderr because the render's error is expected to quote it.
  test_support::write_file(
      sandbox.tools() / "ffmpeg",
      "#!/bin/sh\ncase \"$*\" in *'" + segment +
          "/out'*'-frames:v'*) echo 'Error writing trailer of piece: No space left on device' >&2; "
          "exit 1;; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
  fs::permissions(sandbox.tools() / "ffmpeg", fs::perms::owner_all);
}

// 1.2 s at 25 fps is 30 frames, in eights the segments 0 to 3 with 8, 8, 8 and 6 frames. Encoding
// fails at segment 2, so pieces 0 and 1 are kept, and the second run has only 2 and 3 to restore.
TEST(SegmentedRender, AFullDiskFailsClearlyAndTheRenderGoesOnLater) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.2);
  Rendered reference = render_into(sandbox, clip, "reference", "vhs", std::nullopt, kOneSegment);

  // Put in place only after the reference render, which needs a working ffmpeg.
  make_disk_full_at(sandbox, "segment_000002");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "first.txt").string());
  auto failed = render_full_video(clip.string(), "", 2, false, std::string("vhs"), std::nullopt, sandbox.recorder(),
                                  sandbox.cancel_flag, {}, 8);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to encode final video: Error writing trailer of piece: No space left on device");
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty()) << "the frames are deleted";
  EXPECT_FALSE(fs::is_empty(sandbox.renders())) << "the finished pieces are kept";

  // With the script gone, the real ffmpeg is found again. The second run logs to a file of its
  // own, so the segments of the first run cannot be mistaken for its own.
  fs::remove(sandbox.tools() / "ffmpeg");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "second.txt").string());
  std::vector<std::string> notices;
  auto resumed = render_full_video(
      clip.string(), "", 2, false, std::string("vhs"), std::nullopt, sandbox.recorder(), sandbox.cancel_flag,
      [&](const std::string& text) { notices.push_back(text); }, 8);
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_EQ(restored_segments(sandbox.root() / "second.txt"),
            (std::vector<std::string>{"segment_000002", "segment_000003"}));
  ASSERT_FALSE(notices.empty());
  // The notice counts from 1 while folders count from 0: segment_000002 is "segment 3", and the
  // two kept pieces hold 2 * 8 = 16 frames.
  EXPECT_EQ(notices.front(), "Resuming from segment 3 (16 frames already restored)");
  expect_same_frames(fingerprints(resumed.value()), reference.frames, "resumed");
  EXPECT_TRUE(fs::is_empty(sandbox.renders()));
}

// Piece 0 is finished when segment 1 fails, so a resumed render would begin with segment_000001.
// Seeing segment_000000 first shows that the kept piece was not used.
TEST(SegmentedRender, NotResumingStartsAfresh) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.0);
  make_disk_full_at(sandbox, "segment_000001");
  auto failed = render_full_video(clip.string(), "", 2, false, std::string("vhs"), std::nullopt, sandbox.recorder(),
                                  sandbox.cancel_flag, {}, 10);
  ASSERT_FALSE(failed.ok());
  fs::remove(sandbox.tools() / "ffmpeg");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "again.txt").string());
  auto again = render_full_video(clip.string(), "", 2, false, std::string("vhs"), std::nullopt, sandbox.recorder(),
                                 sandbox.cancel_flag, {}, 10, /*resume=*/false);
  ASSERT_TRUE(again.ok()) << again.error();
  auto segments = restored_segments(sandbox.root() / "again.txt");
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments.front(), "segment_000000");
}

// The command line's --no-resume reaches the engine: without it a render of the same video goes on
// from the pieces a failed render left, with it the render starts afresh.
TEST(SegmentedRender, TheCommandLineResumesUnlessToldNotTo) {
  struct Case {
    std::vector<std::string> flags;
    std::string first_restored;
    bool resumes;
  };
  // Both cases first run the same failing command without the extra flag, each in a new sandbox,
  // so the second run alone decides whether the kept piece is used.
  for (const Case& c : {Case{{}, "segment_000001", true}, Case{{"--no-resume"}, "segment_000000", false}}) {
    RenderSandbox sandbox;
    fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.0);
    std::vector<std::string> command{KESTROVA_EXECUTABLE, "render", clip.string(), "--segment-frames", "10"};
    make_disk_full_at(sandbox, "segment_000001");
    ASSERT_EQ(test_support::run_program(command).code, 1);
    fs::remove(sandbox.tools() / "ffmpeg");

    // Set between the two runs, so the log holds only the segments of the second.
    sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "again.txt").string());
    command.insert(command.end(), c.flags.begin(), c.flags.end());
    auto again = test_support::run_program(command);
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    // "segment 2" in the notice is the folder segment_000001, as the text counts from 1.
    EXPECT_EQ(again.out.find("Resuming from segment 2") != std::string::npos, c.resumes) << again.out;
    auto segments = restored_segments(sandbox.root() / "again.txt");
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front(), c.first_restored);
  }
}

// Processes whose command line holds `text` (the sandbox's own tools).
std::vector<pid_t> processes_holding(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // /proc also holds entries such as "meminfo"; only the names made up of digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command;
    // A process may end between the listing and the read. One that cannot be read any more is
    // skipped, not treated as an error.
    try {
      command = test_support::read_file(entry.path() / "cmdline");
    } catch (...) {
      continue;
    }
    // The kernel separates the arguments with NUL bytes; with spaces instead, `text` can also
    // match across two arguments.
    std::replace(command.begin(), command.end(), '\0', ' ');
    std::string state;
    try {
      state = test_support::read_file(entry.path() / "stat");
    } catch (...) {
      continue;
    }
    // The state letter follows the name in brackets, as in "123 (ffmpeg) Z 1". A zombie has
    // already ended and only waits to be collected by its parent, so it does not count as a
    // running tool.
    bool zombie = state.find(") Z") != std::string::npos;
    if (!zombie && command.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Killed with SIGKILL in the middle of a render, Kestrova leaves no tool running, and the same
// render started again goes on from the last finished segment to the same file.
TEST(SegmentedRender, AfterKill9TheSameRenderGoesOnFromTheLastFinishedSegment) {
  // Uses the real program in a process of its own, because SIGKILL gives it no chance to clean up
  // and would end the test as well. 30 frames in sixes make five segments.
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.2);
  fs::create_directories(sandbox.root() / "out");
  std::vector<std::string> command{"render", clip.string(), "--segment-frames",
                                   "6",      "--output",    (sandbox.root() / "out" / "").string()};
  // Slows the runner down so that the kill lands while segments are still left to do.
  sandbox.set_knob("STANDIN_DELAY", "0.15");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "first.txt").string());
  auto render = platform::ChildProcess::spawn({.program = KESTROVA_EXECUTABLE,
                                               .args = command,
                                               .stdout_mode = platform::StreamMode::Null,
                                               .stderr_mode = platform::StreamMode::Null});
  ASSERT_TRUE(render.ok()) << render.error();
  // Wait until the saved state lists two finished pieces, then kill.
  auto finished_pieces = [&] {
    std::size_t pieces = 0;
    // Before the render has created the folder, the error code makes the iterator equal to the
    // end, and the count is simply 0.
    std::error_code ignored;
    // The render writes and renames files while this looks: iterate without throwing.
    for (auto it = fs::recursive_directory_iterator(sandbox.renders(), ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->path().filename() != "state.json") continue;
      std::ifstream in(it->path());
      // The last argument turns parse exceptions off. A file caught half written comes back as
      // discarded and is left out of this look; the next one, 50 ms later, tries again.
      auto state = Json::parse(in, nullptr, false);
      if (!state.is_discarded() && state.contains("pieces")) pieces = std::max(pieces, state["pieces"].size());
    }
    return pieces;
  };
  // Gives up after 600 waits of 50 ms, about 30 seconds, and the assertion below then reports it.
  for (int wait = 0; wait < 600 && finished_pieces() < 2; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(finished_pieces(), 2u);
  ::kill(render.value().pid(), SIGKILL);
  (void)render.value().wait();
  // The tools may need a moment to end after their parent, so they get up to 100 waits of 50 ms,
  // about 5 seconds.
  for (int wait = 0; wait < 100 && !processes_holding(sandbox.tools().string()).empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(processes_holding(sandbox.tools().string()).empty()) << "a tool outlived Kestrova";

  sandbox.set_knob("STANDIN_DELAY", "0");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "second.txt").string());
  auto again = platform::run_and_capture({.program = KESTROVA_EXECUTABLE, .args = command});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().status.success()) << again.value().out << again.value().err;
  EXPECT_NE(again.value().out.find("Resuming from segment"), std::string::npos) << again.value().out;
  auto second = restored_segments(sandbox.root() / "second.txt");
  ASSERT_FALSE(second.empty());
  // Comparing as text works because the numbers are padded to the same width. At least pieces 0
  // and 1 were finished, and more may have been by the time of the kill, hence "at least" and not
  // "equal".
  EXPECT_GE(second.front(), std::string("segment_000002")) << "finished segments are not restored again";

  // Rendered last because STANDIN_ARGS_LOG still points at second.txt, which has to be read before
  // another render runs.
  Rendered reference = render_into(sandbox, clip, "reference", "vhs", std::nullopt, kOneSegment);
  // The command names neither preset nor scale, so this file name also checks that the program's
  // defaults are the "vhs" and 2x of the reference.
  expect_same_frames(fingerprints(sandbox.root() / "out" / "clip_kestrova_vhs_2x.mp4"), reference.frames, "resumed");
}

// --- States of earlier renders ------------------------------------------------------------------

TEST(RenderStates, OldOnesAndOnesWhoseSourceChangedAreRemoved) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 0.4);
  fs::path other = colour_clip(sandbox, "other.mp4", "25", 0.4);
  // Saves a state without any pieces under the key of a render of `source` and returns its folder,
  // so states can be made without rendering.
  auto make_state = [&](const fs::path& source) {
    RenderSettings settings;
    auto job = make_full_render_job(source.string(), "", settings).value();
    auto store = RenderStateStore::open(sandbox.renders(), *local_render_key(job)).value();
    EXPECT_TRUE(store.save(RenderState{*local_render_key(job), 10, {}}).ok());
    return store.folder();
  };
  fs::path fresh = make_state(clip);
  fs::path changed = make_state(other);
  // Overwritten after its state was saved, so the file no longer matches what the state was made
  // from.
  test_support::write_file(other, "a different file now");
  // The time is passed in, so the second call can pretend to run 15 days later without touching
  // any file times.
  auto now = std::chrono::system_clock::now();
  remove_stale_states(sandbox.renders(), now);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(changed)) << "its source changed";
  // The source of `fresh` is still unchanged, so only its age can be the reason for removing it
  // now: 15 days against the limit of 14.
  remove_stale_states(sandbox.renders(), now + std::chrono::hours(24 * 15));
  EXPECT_FALSE(fs::exists(fresh)) << "older than 14 days";
}

}  // namespace
}  // namespace kestrova::render
