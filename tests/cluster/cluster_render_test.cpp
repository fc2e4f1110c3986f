// Renders on a real one-node Slurm cluster started for these tests (munged, slurmctld and slurmd
// under a folder of their own, stopped by their pids afterwards), with the stand-in runners. Where
// the daemons cannot run, every test here is skipped and says why.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json.h"
#include "platform/child_process.h"
#include "render_sandbox.h"
#include "support/program_run.h"
#include "support/test_files.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

// `kestrova ARGS...` run to its end through the executable under test.
test_support::ProgramRun kestrova(std::vector<std::string> args) {
  // The executable goes in front, so callers pass only the words after it, as in {"status",
  // folder, "--json"}. The vector is taken by value, which leaves the caller's own list unchanged.
  args.insert(args.begin(), KESTROVA_EXECUTABLE);
  return test_support::run_program(args);
}

// The test cluster, started once for this process by the project's script.
class TestCluster {
 public:
  // The local static is built by the first call and destroyed when the process exits, so the
  // daemons start at most once and stop after the last test.
  static TestCluster& get() {
    static TestCluster cluster;
    return cluster;
  }
  // Each way the start can fail leaves conf_ empty, so an empty path stands for "no cluster" and
  // why_not_ holds the reason.
  bool running() const { return !conf_.empty(); }
  const std::string& why_not() const { return why_not_; }
  const std::string& conf() const { return conf_; }

  // folder_ is empty only when no folder could be made. After a start that failed half way it is
  // set, so whatever did come up is stopped too. The stop comes before the removal because the
  // script is given the folder to work from.
  ~TestCluster() {
    if (!folder_.empty()) {
      static_cast<void>(platform::run_and_capture({.program = script(), .args = {"stop", folder_.string()}}));
      fs::remove_all(folder_);
    }
  }

 private:
  TestCluster() {
    // mkdtemp writes the real name over the six X's in place, so it needs a writable string, and
    // pattern holds the finished path afterwards.
    std::string pattern = (fs::temp_directory_path() / "kestrova-slurm-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_not_ = "no folder for the cluster";
      return;
    }
    // Kept before the start script runs, so that the destructor cleans up even when the start
    // fails.
    folder_ = pattern;
    // Three outcomes are told apart: the script could not be run, it ran and failed, or it
    // succeeded. Only the last can give a configuration.
    auto started = platform::run_and_capture({.program = script(), .args = {"start", folder_.string()}});
    if (!started) {
      why_not_ = started.error();
    } else if (!started.value().status.success()) {
      why_not_ = started.value().err;
    } else {
      std::string out = started.value().out;
      std::size_t at = out.find("SLURM_CONF=");
      // The prefix "SLURM_CONF=" is 11 characters long. For "SLURM_CONF=/t/s.conf\n" the match is
      // at 0 and the newline at 20, so 20 - 0 - 11 = 9 characters are taken: "/t/s.conf". With no
      // newline the length comes out huge and substr stops at the end of the text.
      if (at != std::string::npos) conf_ = out.substr(at + 11, out.find('\n', at) - at - 11);
      if (conf_.empty()) why_not_ = "the start script named no configuration: " + out;
    }
  }
  static std::string script() { return std::string(KESTROVA_SOURCE_DIR) + "/scripts/slurm-test-cluster.sh"; }

  fs::path folder_;
  std::string conf_;
  std::string why_not_;
};

// The cluster outlives the tests, while googletest builds a new fixture for each one, so every
// test has its own sandbox and with it its own shared work folder.
class Cluster : public ::testing::Test {
 protected:
  // Before any sandbox changes TMPDIR.
  static void SetUpTestSuite() { TestCluster::get(); }

  // A skip in SetUp ends the test before its body runs, so the bodies may count on a running
  // cluster.
  void SetUp() override {
    TestCluster& cluster = TestCluster::get();
    if (!cluster.running())
      GTEST_SKIP() << "Slurm tests skipped: the test cluster cannot run here: " << cluster.why_not();
    // Slurm's own commands read the path of their configuration from SLURM_CONF; this is what
    // leads them to the test cluster instead of one installed on the machine.
    sandbox_.set_knob("SLURM_CONF", cluster.conf());
  }

  // 0.96 seconds at 25 frames a second are 24 frames. With --segment-frames 10 they make three
  // segments of 10, 10 and 4 frames, the 3 that the cancelling test counts with.
  fs::path clip() { return sandbox_.make_clip("tape.mp4", 64, 48, "25", 0.96, true); }

  // The last argument of parse turns off exceptions, so bad output gives a discarded value. An
  // empty object is returned in its place because value(key, default) throws on anything but an
  // object; callers then see their defaults and fail on those.
  core::Json status(const fs::path& folder) {
    auto run = kestrova({"status", folder.string(), "--json"});
    core::Json parsed = core::Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << run.out << run.err;
    return parsed.is_discarded() ? core::Json::object() : parsed;
  }

  // The one render folder under the shared work folder.
  fs::path render_folder() const {
    // Directory order is unspecified, so taking the first entry is right only while a test keeps
    // one render in the shared folder. A missing shared folder throws, an empty one gives an empty
    // path.
    for (const auto& entry : fs::directory_iterator(shared())) return entry.path();
    return {};
  }
  fs::path shared() const { return sandbox_.root() / "shared"; }

  // Writes the reference file. The checks here are EXPECTs because googletest's fatal assertions
  // need a function returning void, so a failed run is recorded and the caller still gets a string
  // back.
  std::string local_render(const fs::path& source, const std::vector<std::string>& settings) {
    std::vector<std::string> args = {"render", source.string(), "--output", (sandbox_.root() / "local.mp4").string()};
    args.insert(args.end(), settings.begin(), settings.end());
    auto run = kestrova(args);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return test_support::read_file(sandbox_.root() / "local.mp4");
  }

  // Leaves the judging of the exit code and output to the caller. Unless --detach is passed in
  // extra, the tests read cluster.mp4 as soon as this returns, so they rely on the command waiting
  // for the whole render.
  test_support::ProgramRun cluster_render(const fs::path& source, const std::vector<std::string>& settings,
                                          std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "render",    source.string(), "--output",   (sandbox_.root() / "cluster.mp4").string(),
        "--cluster", "slurm",         "--work-dir", shared().string()};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return kestrova(args);
  }

  RenderSandbox sandbox_;
};

// The name becomes the end of the test's name, so it must be unique and made of letters, digits
// and underscores. The args go unchanged to both the local and the cluster render.
struct Settings {
  const char* name;
  std::vector<std::string> args;
};

// Cluster already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ClusterSettings : public Cluster, public ::testing::WithParamInterface<Settings> {};

// Planned alike, encoded alike, joined alike: the file is the very same.
TEST_P(ClusterSettings, MakesTheSameFileAsALocalRender) {
  auto source = clip();
  std::string local = local_render(source, GetParam().args);
  // Without this check two empty results would compare as equal.
  ASSERT_FALSE(local.empty());

  auto run = cluster_render(source, GetParam().args);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Submitted the frames' extraction"), std::string::npos) << run.out;
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both videos' bytes on a mismatch.
  EXPECT_TRUE(test_support::read_file(sandbox_.root() / "cluster.mp4") == local)
      << "the cluster's file differs from the local one";

  // The render folder outlives the render, so its state can still be asked for; only the pieces
  // are gone. The prefix "piece_" covers the pieces and their .json records alike.
  core::Json done = status(render_folder());
  EXPECT_EQ(done.value("state", ""), "done") << done;
  EXPECT_EQ(done.value("output", ""), (sandbox_.root() / "cluster.mp4").string());
  for (const auto& entry : fs::directory_iterator(render_folder())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("piece_")) << "left behind: " << entry.path();
  }
  EXPECT_TRUE(sandbox_.work_directories("kestrova_").empty());
}

INSTANTIATE_TEST_SUITE_P(Presets, ClusterSettings,
                         ::testing::Values(Settings{"upscaling", {"--segment-frames", "10"}},
                                           Settings{"smoothing", {"--preset", "fps60", "--segment-frames", "10"}}),
                         [](const auto& test) { return std::string(test.param.name); });

// A raw stream says nothing of its length, so the submission estimates it short (ffprobe's 60
// seconds for 100 one-second frames): once the frames are counted, the rest is submitted, and the
// file still comes out whole and the same as a local render's.
TEST_F(Cluster, AVideoLongerThanItsEstimateIsRenderedWhole) {
  auto source = sandbox_.make_with_ffmpeg("long.h264", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=1", "-t", "100",
                                                        "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  std::string local = local_render(source, {"--segment-frames", "16"});
  ASSERT_FALSE(local.empty());
  auto run = cluster_render(source, {"--segment-frames", "16"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("The video has more segments than estimated; submitting the rest"), std::string::npos)
      << run.out;
  EXPECT_TRUE(test_support::read_file(sandbox_.root() / "cluster.mp4") == local)
      << "the cluster's file differs from the local one";
  // 100 frames in segments of 16 are six full segments (96 frames) and one of 4, so seven. The
  // estimated 60 frames would have made only four.
  core::Json done = status(render_folder());
  EXPECT_EQ(done.value("segments", 0u), 7u) << done;
  EXPECT_EQ(done.value("total_frames", 0u), 100u) << done;
}

// Whether the source is film is found once, when the render is planned; every task takes the
// film's own frames, and the file is the same as a local render's.
TEST_F(Cluster, FilmOnTapeMakesTheSameFileAsALocalRender) {
  // 2.002 seconds of film at 24000/1001 are 48 frames. The 2:3 telecine spreads every 4 film
  // frames over 5 video frames, so the file holds 60 at 30000/1001.
  auto source =
      sandbox_.make_with_ffmpeg("film.mpg", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=24000/1001", "-t", "2.002",
                                             "-vf", "telecine=pattern=23", "-r", "30000/1001", "-c:v", "mpeg2video",
                                             "-q:v", "2", "-flags", "+ilme+ildct", "-top", "1"});
  const std::vector<std::string> settings{"--preset", "vhs", "--segment-frames", "16"};
  std::string local = local_render(source, settings);
  ASSERT_FALSE(local.empty());
  auto run = cluster_render(source, settings);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Film detected: restoring 23.976 frames instead of 29.97"), std::string::npos) << run.out;
  EXPECT_TRUE(test_support::read_file(sandbox_.root() / "cluster.mp4") == local)
      << "the cluster's file differs from the local one";
  // 48 and not 60: the plan counts the film's frames, not those on the tape.
  core::Json done = status(render_folder());
  EXPECT_EQ(done.value("total_frames", 0u), 48u) << done;
}

TEST_F(Cluster, AFailedTaskIsRetriedAndTheRenderSucceeds) {
  auto source = clip();
  sandbox_.set_knob("STANDIN_FAIL_ONCE", (sandbox_.root() / "failed-once").string());
  auto run = cluster_render(source, {"--segment-frames", "10"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(sandbox_.root() / "cluster.mp4"));
  EXPECT_TRUE(fs::exists(sandbox_.root() / "failed-once")) << "the stand-in never failed";
  std::string logs;
  // Every log is joined into one text, because which task meets the single failure depends on how
  // they are scheduled.
  for (const auto& entry : fs::directory_iterator(render_folder() / "logs"))
    logs += test_support::read_file(entry.path());
  EXPECT_NE(logs.find("attempt 1 of 3: AI upscaling process failed: [err] stand-in failure (once)"), std::string::npos)
      << logs;
}

TEST_F(Cluster, CancellingLeavesNothingRunningAndRenderingAgainRestoresOnlyTheMissingSegments) {
  auto source = clip();
  std::string local = local_render(source, {"--segment-frames", "10"});
  sandbox_.set_knob("STANDIN_DELAY", "1");
  auto submitted = cluster_render(source, {"--segment-frames", "10"}, {"--detach"});
  ASSERT_EQ(submitted.code, 0) << submitted.out << submitted.err;
  EXPECT_NE(submitted.out.find("kestrova status " + render_folder().string()), std::string::npos) << submitted.out;

  // Wait for the first finished segment, then cancel by the render's folder.
  auto deadline = std::chrono::steady_clock::now() + 120s;
  core::Json seen = status(render_folder());
  // The loop ends at the first finished segment or at the deadline; the two assertions after it
  // tell a render that stalled or finished too early from one caught half way.
  while (seen.value("segments_done", 0u) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(300ms);
    seen = status(render_folder());
  }
  ASSERT_EQ(seen.value("state", ""), "running") << seen;
  ASSERT_GE(seen.value("segments_done", 0u), 1u) << seen;
  auto cancelled = kestrova({"cancel", render_folder().string()});
  ASSERT_EQ(cancelled.code, 0) << cancelled.out << cancelled.err;
  EXPECT_NE(cancelled.out.find("render again with the same settings to go on"), std::string::npos) << cancelled.out;

  // Nothing of the render goes on: no job in the queue, no runner, no frames.
  deadline = std::chrono::steady_clock::now() + 60s;
  core::Json after = status(render_folder());
  // Slurm ends jobs in the background, so the render may still be told as running for a while
  // after the cancel command has returned.
  while (after.value("state", "") == "running" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(300ms);
    after = status(render_folder());
  }
  EXPECT_EQ(after.value("state", ""), "stopped") << after;
  // The defaults are 1 so that a missing count fails the check instead of passing for an empty
  // queue.
  EXPECT_EQ(after.value("tasks_running", 1u) + after.value("tasks_pending", 1u), 0u) << after;
  std::this_thread::sleep_for(1s);
  // pgrep -f matches whole command lines, and the sandbox's tools folder is in those of this
  // test's runners. pgrep exits with 1 when it finds nothing, so only its having run is asserted
  // and the empty output is the proof.
  auto runners = platform::run_and_capture({.program = "pgrep", .args = {"-f", sandbox_.tools().string()}});
  ASSERT_TRUE(runners.ok());
  EXPECT_EQ(runners.value().out, "") << "runners still running";
  EXPECT_TRUE(sandbox_.work_directories("kestrova_").empty()) << "frames left behind";
  // Read after everything has stopped, as another segment may have finished between the last poll
  // and the cancel. One or two of the three must be left for the resumed render to have both
  // something to keep and something to do.
  std::uint32_t kept = after.value("segments_done", 0u);
  ASSERT_GE(kept, 1u);
  ASSERT_LT(kept, 3u) << "the render finished before it was cancelled";

  sandbox_.set_knob("STANDIN_DELAY", "0");
  auto resumed = cluster_render(source, {"--segment-frames", "10"});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;
  // With one segment kept the message is "Submitted 2 of 3 segments", with two "Submitted 1 of 3
  // segments".
  EXPECT_NE(resumed.out.find("Submitted " + std::to_string(3 - kept) + " of 3 segments"), std::string::npos)
      << resumed.out;
  EXPECT_TRUE(test_support::read_file(sandbox_.root() / "cluster.mp4") == local)
      << "the resumed file differs from the local one";
}

}  // namespace
}  // namespace kestrova::testing
