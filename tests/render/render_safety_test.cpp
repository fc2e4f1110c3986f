// Nothing a render finished is lost, and nothing it writes is trusted unchecked: a stop from the
// system keeps the finished segments; two renders of one key cannot run at once; a damaged piece
// is restored again instead of being joined; kept states are bounded; a batch never overwrites its
// own outputs; outputs are readable as the umask says; what a killed run left is cleaned up; and a
// cache folder that cannot be written costs resume, not the render.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "colour_clip.h"
#include "platform/child_process.h"
#include "platform/process_owner.h"
#include "render/render_engine.h"
#include "render/render_state.h"
#include "render/work_directory.h"
#include "render_sandbox.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using core::Json;
using testing::colour_clip;
using testing::expect_same_frames;
using testing::fingerprints;
using testing::RenderSandbox;
using testing::restored_segments;

constexpr std::uint32_t kOneSegment = 100000;
constexpr const char* kOutput = "clip_kestrova_vhs_2x.mp4";

// The state folder of the sandbox's one render, when there is one.
std::optional<fs::path> state_folder(const RenderSandbox& sandbox) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(sandbox.renders(), error)) return entry.path();
  return std::nullopt;
}

std::size_t finished_pieces(const RenderSandbox& sandbox) {
  auto folder = state_folder(sandbox);
  if (!folder) return 0;
  std::ifstream in(*folder / "state.json");
  auto state = Json::parse(in, nullptr, false);
  return !state.is_discarded() && state.contains("pieces") ? state["pieces"].size() : 0;
}

void wait_for_pieces(const RenderSandbox& sandbox, std::size_t count) {
  for (int wait = 0; wait < 1200 && finished_pieces(sandbox) < count; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_GE(finished_pieces(sandbox), count) << "the render never finished enough segments";
}

// `kestrova render CLIP --segment-frames 6 --output OUT/`, as a user types it.
std::vector<std::string> render_command(const RenderSandbox& sandbox, const fs::path& clip) {
  return {KESTROVA_EXECUTABLE, "render", clip.string(), "--segment-frames", "6",
          "--output", (sandbox.root() / "out" / "").string()};
}

// The command started in the background, its output going to `log`; the process is the program
// itself (the shell replaces itself with it), so signals reach it.
platform::ChildProcess start_in_background(const std::vector<std::string>& command, const fs::path& log) {
  std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > '" + log.string() + "' 2>&1"};
  args.insert(args.end(), command.begin(), command.end());
  auto started = platform::ChildProcess::spawn({.program = "/bin/sh", .args = args});
  if (!started) throw std::runtime_error(started.error());
  return std::move(started.value());
}

std::vector<fs::path> files_named(const fs::path& folder, const std::string& part) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().find(part) != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

testing::Fingerprints reference_frames(RenderSandbox& sandbox, const fs::path& clip) {
  fs::create_directories(sandbox.root() / "reference");
  auto result = render_full_video(clip.string(), (sandbox.root() / "reference" / "").string(), 2, true, "vhs",
                                  std::nullopt, sandbox.recorder(), sandbox.cancel_flag, {}, kOneSegment);
  if (!result) throw std::runtime_error(result.error());
  return fingerprints(result.value());
}

// --- A stop from the system ---------------------------------------------------------------------

struct StopSignal {
  int number;
  const char* name;
};

void PrintTo(const StopSignal& signal, std::ostream* out) { *out << signal.name; }

class StopSignals : public ::testing::TestWithParam<StopSignal> {};

// A reboot's SIGTERM, a closed terminal's SIGHUP, SIGQUIT and Ctrl-C all stop the render after its
// first piece, keep what is finished and say how to go on; the same command then goes on from
// there to the output an uninterrupted render makes.
TEST_P(StopSignals, KeepTheFinishedSegmentsAndTheNextRunGoesOn) {
  const StopSignal& stop = GetParam();
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.2);
  fs::create_directories(sandbox.root() / "out");
  sandbox.set_knob("STANDIN_DELAY", "0.1");
  const fs::path log = sandbox.root() / "first.txt";
  auto render = start_in_background(render_command(sandbox, clip), log);
  wait_for_pieces(sandbox, 1);
  ::kill(render.pid(), stop.number);
  auto ended = render.wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_TRUE(ended.value().exited);
  EXPECT_EQ(ended.value().code, 128 + stop.number);
  std::string said = test_support::read_file(log);
  EXPECT_NE(said.find("segments kept. Run the same command to go on, or add --no-resume to start afresh."),
            std::string::npos)
      << said;
  std::size_t kept = finished_pieces(sandbox);
  EXPECT_GE(kept, 1u);
  EXPECT_NE(said.find("Stopped; " + std::to_string(kept) + " of 5 segments kept."), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(sandbox.root() / "out" / kOutput));
  EXPECT_TRUE(files_named(sandbox.root() / "out", ".part").empty()) << "the temporary output stayed";
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty()) << "the frames stayed";

  sandbox.set_knob("STANDIN_DELAY", "0");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "second.txt").string());
  auto again = test_support::run_program(render_command(sandbox, clip));
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Resuming from segment " + std::to_string(kept + 1)), std::string::npos) << again.out;
  EXPECT_EQ(restored_segments(sandbox.root() / "second.txt").size(), 5 - kept) << "finished segments restored again";
  expect_same_frames(fingerprints(sandbox.root() / "out" / kOutput), reference_frames(sandbox, clip), stop.name);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"}, StopSignal{SIGHUP, "SIGHUP"},
                                           StopSignal{SIGQUIT, "SIGQUIT"}, StopSignal{SIGINT, "SIGINT"}),
                         [](const auto& signal) { return std::string(signal.param.name); });

// --- Two renders of one key ---------------------------------------------------------------------

TEST(RenderLock, ASecondRenderOfTheSameVideoAndSettingsRefusesAtOnce) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.2);
  fs::create_directories(sandbox.root() / "out");
  sandbox.set_knob("STANDIN_DELAY", "0.1");
  auto first = start_in_background(render_command(sandbox, clip), sandbox.root() / "first.txt");
  for (int wait = 0; wait < 400 && !state_folder(sandbox); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(state_folder(sandbox));

  auto second = test_support::run_program(render_command(sandbox, clip));
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.out.find("Another Kestrova (process " + std::to_string(first.pid()) +
                            ") is already rendering this video with these settings"),
            std::string::npos)
      << second.out << second.err;

  auto ended = first.wait();
  ASSERT_TRUE(ended.ok());
  EXPECT_TRUE(ended.value().success()) << test_support::read_file(sandbox.root() / "first.txt");
  expect_same_frames(fingerprints(sandbox.root() / "out" / kOutput), reference_frames(sandbox, clip), "first render");
}

// --- Damaged pieces ------------------------------------------------------------------------------

// A render of five 6-frame segments whose fourth fails: three pieces are kept.
fs::path render_three_pieces(RenderSandbox& sandbox) {
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.2);
  fs::create_directories(sandbox.root() / "out");
  sandbox.set_knob("STANDIN_FAIL_SEGMENT", "segment_000003");
  auto failed = test_support::run_program(render_command(sandbox, clip));
  EXPECT_EQ(failed.code, 1) << failed.out;
  EXPECT_EQ(finished_pieces(sandbox), 3u);
  sandbox.set_knob("STANDIN_FAIL_SEGMENT", "");
  return clip;
}

struct Damage {
  const char* name;
  void (*apply)(const fs::path& piece);
  bool noticed;  // said as damaged (a missing piece is simply not there)
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedPieceOnResume : public ::testing::TestWithParam<Damage> {};

// A piece that is empty, gone, torn or of the wrong length when the render goes on is restored
// again, and the output is whole.
TEST_P(DamagedPieceOnResume, IsRestoredAgain) {
  RenderSandbox sandbox;
  fs::path clip = render_three_pieces(sandbox);
  const fs::path piece = *state_folder(sandbox) / "piece_000001.mp4";
  GetParam().apply(piece);

  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "second.txt").string());
  auto resumed = test_support::run_program(render_command(sandbox, clip));
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  EXPECT_EQ(resumed.out.find("The finished segment 2 is damaged and is restored again") != std::string::npos,
            GetParam().noticed)
      << resumed.out;
  EXPECT_EQ(restored_segments(sandbox.root() / "second.txt"),
            (std::vector<std::string>{"segment_000001", "segment_000003", "segment_000004"}));
  expect_same_frames(fingerprints(sandbox.root() / "out" / kOutput), reference_frames(sandbox, clip), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedPieceOnResume,
    ::testing::Values(Damage{"empty", [](const fs::path& piece) { fs::resize_file(piece, 0); }, false},
                      Damage{"missing", [](const fs::path& piece) { fs::remove(piece); }, false},
                      Damage{"torn", [](const fs::path& piece) { fs::resize_file(piece, fs::file_size(piece) / 2); },
                             true},
                      Damage{"three_frames_of_six",
                             [](const fs::path& piece) {
                               fs::path shorter = piece.string() + ".short.mp4";
                               testing::run_ffmpeg({"-i", piece.string(), "-frames:v", "3", "-c", "copy", shorter.string()});
                               fs::rename(shorter, piece);
                             },
                             true}),
    [](const auto& damage) { return std::string(damage.param.name); });

// A piece damaged after it was checked (behind the render's back, while it restores the rest) is
// joined by ffmpeg without complaint, into a short picture with the full sound: the output is
// checked before it replaces anything, the render fails naming the segment, and the next run
// restores only that segment.
TEST(DamagedPieceAtAssembly, FailsBeforeCommittingAndTheNextRunMendsIt) {
  RenderSandbox sandbox;
  fs::path clip = render_three_pieces(sandbox);
  test_support::write_file(sandbox.root() / "out" / kOutput, "an earlier result");
  sandbox.set_knob("STANDIN_TRUNCATE", (*state_folder(sandbox) / "piece_000001.mp4").string());
  auto damaged = test_support::run_program(render_command(sandbox, clip));
  EXPECT_EQ(damaged.code, 1);
  // ffmpeg joins the pieces before the empty one, and the sound in full.
  EXPECT_NE(damaged.out.find("failed clip.mp4: Failed to encode final video: the joined video holds "),
            std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.out.find(" of 30 frames; segment 2 is damaged: render again to restore it"), std::string::npos)
      << damaged.out;
  EXPECT_EQ(test_support::read_file(sandbox.root() / "out" / kOutput), "an earlier result");
  EXPECT_TRUE(files_named(sandbox.root() / "out", ".part").empty());

  sandbox.set_knob("STANDIN_TRUNCATE", "");
  sandbox.set_knob("STANDIN_ARGS_LOG", (sandbox.root() / "third.txt").string());
  auto mended = test_support::run_program(render_command(sandbox, clip));
  ASSERT_EQ(mended.code, 0) << mended.out;
  EXPECT_EQ(restored_segments(sandbox.root() / "third.txt"), (std::vector<std::string>{"segment_000001"}));
  expect_same_frames(fingerprints(sandbox.root() / "out" / kOutput), reference_frames(sandbox, clip), "mended");
}

// A render's pieces are picked up only by a render that makes the same frames: film given back its
// own frames, or every frame restored, keys a render apart; the keys of every other render stay
// as they were.
TEST(RenderKey, SetsApartFilmFramesAndEveryFrameRestored) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("key.mp4", 32, 24, "10", 0.5, false);
  auto job = make_full_render_job(clip.string(), "", RenderSettings{}).value();
  const core::Json plain = *local_render_key(job);
  EXPECT_FALSE(plain.contains("film"));
  EXPECT_FALSE(plain.contains("reuse"));
  EXPECT_NE(*local_render_key(job, true), plain);
  job.reuse_held_pictures = false;
  EXPECT_NE(*local_render_key(job), plain);
  EXPECT_NE(*local_render_key(job), *local_render_key(job, true));
}

// --- Kept states ----------------------------------------------------------------------------------

// A state of `clip` with a piece of `piece_bytes`, last written `age` ago.
fs::path kept_state(const RenderSandbox& sandbox, const fs::path& clip, std::uintmax_t piece_bytes,
                    std::chrono::hours age, std::optional<std::uint32_t> segment_frames = std::nullopt) {
  RenderSettings settings;
  settings.segment_frames = segment_frames;
  auto job = make_full_render_job(clip.string(), "", settings).value();
  auto store = RenderStateStore::open(sandbox.renders(), *local_render_key(job)).value();
  EXPECT_TRUE(store.save(RenderState{*local_render_key(job), 10, {}}).ok());
  test_support::write_file(store.piece_path(0), std::string(piece_bytes, 'x'));
  fs::last_write_time(store.folder() / "state.json", fs::file_time_type::clock::now() - age);
  return store.folder();
}

TEST(KeptStates, AreRemovedOnlyWhenChangedTooOldOrBeyondTheCapOldestFirst) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 0.4);
  fs::path gone = colour_clip(sandbox, "unplugged.mp4", "25", 0.4);
  fs::path other = colour_clip(sandbox, "other.mp4", "25", 0.4);
  using std::chrono::hours;
  fs::path fresh = kept_state(sandbox, clip, 10000, hours(1));
  fs::path older = kept_state(sandbox, clip, 10000, hours(5), 7);
  fs::path oldest = kept_state(sandbox, clip, 10000, hours(9), 8);
  fs::path unreachable = kept_state(sandbox, gone, 10, hours(2));
  fs::path changed = kept_state(sandbox, other, 10, hours(2));
  fs::path ancient = kept_state(sandbox, clip, 10, hours(24 * 15), 9);
  fs::remove(gone);  // on a drive that is not plugged in now
  test_support::write_file(other, "a different file now");

  remove_stale_states(sandbox.renders(), std::chrono::system_clock::now(),
                      KeptRendersLimits{std::chrono::hours(24 * 14), 25000});
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(older));
  EXPECT_FALSE(fs::exists(oldest)) << "beyond the size cap, the oldest goes first";
  EXPECT_TRUE(fs::exists(unreachable)) << "a source that cannot be reached has not changed";
  EXPECT_FALSE(fs::exists(changed)) << "its source is another file now";
  EXPECT_FALSE(fs::exists(ancient)) << "older than 14 days";
}

TEST(KeptStates, ARunningRendersStateIsNeverRemoved) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 0.4);
  auto job = make_full_render_job(clip.string(), "", RenderSettings{}).value();
  auto running = RenderStateStore::open(sandbox.renders(), *local_render_key(job)).value();
  ASSERT_TRUE(running.save(RenderState{*local_render_key(job), 10, {}}).ok());
  test_support::write_file(clip, "changed under the running render");
  remove_stale_states(sandbox.renders(), std::chrono::system_clock::now() + std::chrono::hours(24 * 30),
                      KeptRendersLimits{std::chrono::hours(1), 0});
  EXPECT_TRUE(fs::exists(running.folder() / "state.json"));
  EXPECT_EQ(remove_all_states(sandbox.renders()).count, 0u);
  EXPECT_TRUE(fs::exists(running.folder() / "state.json"));
  running.remove();
  EXPECT_FALSE(fs::exists(running.folder()));
}

TEST(KeptStates, CleanRemovesEveryStateThatIsNotRunning) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 0.4);
  kept_state(sandbox, clip, 2000, std::chrono::hours(1));
  kept_state(sandbox, clip, 3000, std::chrono::hours(1), 7);
  auto cleaned = test_support::run_program({KESTROVA_EXECUTABLE, "clean"});
  EXPECT_EQ(cleaned.code, 0);
  EXPECT_NE(cleaned.out.find("Removed 2 kept renders"), std::string::npos) << cleaned.out;
  EXPECT_TRUE(fs::is_empty(sandbox.renders()));
}

// --- A batch that would overwrite its own outputs --------------------------------------------------

struct Collision {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // in the sandbox, with their frame rates
  std::vector<std::string> choices;
  const char* output;  // the name both would take
};

void PrintTo(const Collision& collision, std::ostream* out) { *out << collision.name; }

class BatchCollisions : public ::testing::TestWithParam<Collision> {};

TEST_P(BatchCollisions, AreRefusedBeforeAnyWork) {
  RenderSandbox sandbox;
  std::vector<std::string> command{KESTROVA_EXECUTABLE, "render"};
  for (const auto& [name, rate] : GetParam().files) {
    fs::create_directories((sandbox.root() / name).parent_path());
    command.push_back(colour_clip(sandbox, name, rate, 0.2).string());
  }
  command.insert(command.end(), {"--output", (sandbox.root() / "out" / "").string()});
  command.insert(command.end(), GetParam().choices.begin(), GetParam().choices.end());
  auto refused = test_support::run_program(command);
  EXPECT_EQ(refused.code, 2);
  const std::string expected = command[2] + " and " + command[3] + " would both be written to " +
                               (sandbox.root() / "out" / GetParam().output).string();
  EXPECT_NE(refused.err.find(expected), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::is_empty(sandbox.root() / "out")) << "nothing is rendered";
  EXPECT_FALSE(fs::exists(sandbox.renders()));
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchCollisions,
    ::testing::Values(
        Collision{"one_name_in_two_folders", {{"a.mp4", "25"}, {"b/a.mp4", "25"}}, {}, "a_kestrova_vhs_2x.mp4"},
        Collision{"one_stem_two_extensions", {{"a.avi", "25"}, {"a.mov", "25"}}, {}, "a_kestrova_vhs_2x.mp4"},
        // The name carries twice the source's rate: equal rates give one name.
        Collision{"twice_two_equal_rates",
                  {{"a.mp4", "25"}, {"b/a.mp4", "25"}},
                  {"--preset", "fps60", "--fps", "2x"},
                  "a_kestrova_50fps.mp4"}),
    [](const auto& collision) { return std::string(collision.param.name); });

// Twice two different rates gives two names: both render, each at its own rate.
TEST(BatchCollisions, TwiceTwoDifferentRatesRenderBoth) {
  RenderSandbox sandbox;
  fs::create_directories(sandbox.root() / "b");
  fs::path first = colour_clip(sandbox, "a.mp4", "10", 0.4);
  fs::path second = colour_clip(sandbox, "b/a.mp4", "12", 0.4);
  auto rendered = test_support::run_program({KESTROVA_EXECUTABLE, "render", first.string(), second.string(), "--output",
                                             (sandbox.root() / "out" / "").string(), "--preset", "fps60", "--fps",
                                             "2x"});
  ASSERT_EQ(rendered.code, 0) << rendered.out << rendered.err;
  EXPECT_TRUE(fs::is_regular_file(sandbox.root() / "out" / "a_kestrova_20fps.mp4"));
  EXPECT_TRUE(fs::is_regular_file(sandbox.root() / "out" / "a_kestrova_24fps.mp4"));
}

// --- The output's permissions -------------------------------------------------------------------

TEST(OutputMode, IsWhatTheUmaskGivesAnyNewFile) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 0.2);
  for (mode_t mask : {mode_t{022}, mode_t{002}}) {
    mode_t before = ::umask(mask);
    fs::path folder = sandbox.root() / ("umask" + std::to_string(mask));
    fs::create_directories(folder);
    auto rendered = render_full_video(clip.string(), (folder / "").string(), 2, false, "vhs", std::nullopt,
                                      sandbox.recorder(), sandbox.cancel_flag);
    ::umask(before);
    ASSERT_TRUE(rendered.ok()) << rendered.error();
    struct stat facts {};
    ASSERT_EQ(::stat(rendered.value().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

// --- Leftovers of a killed run --------------------------------------------------------------------

// The frame folder and the temporary output of a process that is gone are removed by the next
// render; those of a running process stay.
TEST(Leftovers, OfAGoneProcessAreRemovedAtTheNextRender) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 1.2);
  fs::create_directories(sandbox.root() / "out");
  sandbox.set_knob("STANDIN_DELAY", "0.1");
  auto killed = start_in_background(render_command(sandbox, clip), sandbox.root() / "first.txt");
  wait_for_pieces(sandbox, 1);
  ::kill(killed.pid(), SIGKILL);
  (void)killed.wait();
  ASSERT_EQ(sandbox.work_directories("kestrova_full_").size(), 1u) << "kill -9 leaves its frames";
  ASSERT_EQ(files_named(sandbox.root() / "out", ".part").size(), 1u) << "and its temporary output";
  // A preview folder of this (running) process, as the window keeps one for its comparison.
  auto kept = WorkDirectory::create(sandbox.temp(), "kestrova_preview_").value();
  kept.keep();

  sandbox.set_knob("STANDIN_DELAY", "0");
  auto again = test_support::run_program(render_command(sandbox, clip));
  ASSERT_EQ(again.code, 0) << again.out;
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
  EXPECT_TRUE(files_named(sandbox.root() / "out", ".part").empty());
  EXPECT_TRUE(fs::exists(kept.path())) << "a running process's folder was removed";
}

// --- A cache folder that cannot be written ----------------------------------------------------------

TEST(UnwritableCache, RendersWithoutResumeAndSaysWhere) {
  RenderSandbox sandbox;
  fs::path clip = colour_clip(sandbox, "clip.mp4", "25", 0.6);
  const fs::path blocked = sandbox.root() / "not a folder";
  test_support::write_file(blocked, "a file where the cache folder should be");
  sandbox.set_knob("XDG_CACHE_HOME", blocked.string());
  std::vector<std::string> notices;
  auto rendered = render_full_video(clip.string(), "", 2, false, "vhs", std::nullopt, sandbox.recorder(),
                                    sandbox.cancel_flag, [&notices](const std::string& text) { notices.push_back(text); },
                                    6);
  ASSERT_TRUE(rendered.ok()) << rendered.error();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), "Cannot keep this render's progress in " + (blocked / "kestrova" / "renders").string() +
                                 ": Not a directory (os error 20). It renders without resume: if it stops, it "
                                 "starts afresh next time");
  EXPECT_EQ(fingerprints(rendered.value()).size(), 15u);
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
}

}  // namespace
}  // namespace kestrova::render
