// Front ends hear when whole-video renders start and end (with the outcome, and whether the user
// cancelled), never about previews; the command line's guard keeps the system awake exactly while
// at least one whole-video render runs.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "app/command_dispatcher.h"
#include "app/sleep_guard.h"
#include "support/fake_logind.h"
#include "support/temp_folder.h"

namespace kestrova::app {
namespace {

using test_support::TempFolder;

class NullSink : public EventSink {
 public:
  void emit(std::string_view, const core::Json&) override {}
};

class RecordingActivity : public RenderActivity {
 public:
  struct Ended {
    core::Result<std::string> outcome;
    bool cancelled;
  };
  void full_render_started() override {
    std::lock_guard lock(mutex_);
    ++started_;
  }
  void full_render_ended(const core::Result<std::string>& outcome, bool cancelled) override {
    std::lock_guard lock(mutex_);
    ended_.push_back({outcome, cancelled});
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::vector<Ended> ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  mutable std::mutex mutex_;
  int started_ = 0;
  std::vector<Ended> ended_;
};

core::Json full_render_of(const std::string& input) {
  return core::Json{{"inputPath", input}, {"outputPath", ""}, {"scale", 2u}, {"deinterlace", false}};
}

TEST(RenderActivity, HearsOfWholeVideoRendersWithTheirOutcomeButNotOfPreviews) {
  TempFolder folder;
  NullSink sink;
  RecordingActivity activity;
  CommandDispatcher dispatcher(sink, ProgramCommands::OnCallingThread, &activity);
  std::string missing = (folder / "gone.mp4").string();
  dispatcher.dispatch("render_preview",
                      core::Json{{"inputPath", missing}, {"startSec", 0}, {"scale", 2u}, {"deinterlace", false}},
                      [](Reply) {});
  dispatcher.wait_idle();
  EXPECT_EQ(activity.started(), 0);
  EXPECT_TRUE(activity.ended().empty());

  std::optional<Reply> reply;
  dispatcher.dispatch("upscale_video", full_render_of(missing), [&reply](Reply answer) { reply = answer; });
  EXPECT_EQ(activity.started(), 1) << "told before the command returns";
  dispatcher.wait_idle();
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error(), "File does not exist: " + missing);
  dispatcher.wait_idle();
  auto ended = activity.ended();
  ASSERT_EQ(ended.size(), 1u);
  ASSERT_FALSE(ended[0].outcome.ok());
  EXPECT_EQ(ended[0].outcome.error(), "File does not exist: " + missing);
  EXPECT_FALSE(ended[0].cancelled);

  // A request with bad arguments starts nothing.
  dispatcher.dispatch("upscale_video", core::Json{{"inputPath", 3}}, [](Reply) {});
  dispatcher.wait_idle();
  EXPECT_EQ(activity.started(), 1);
}

TEST(SleepGuard, HoldsSleepWhileAnyWholeVideoRenderRuns) {
  test_support::FakeLogind logind;
  if (!logind.running()) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
  SleepGuard guard;
  guard.full_render_started();
  guard.full_render_started();
  EXPECT_TRUE(guard.holding());
  EXPECT_EQ(logind.held_locks(1), 1) << "one hold for both renders";
  guard.full_render_ended(core::make_error("Upscale cancelled by user"), true);
  EXPECT_EQ(logind.held_locks(1), 1) << "one render still runs";
  guard.full_render_ended(std::string("/videos/out.mp4"), false);
  EXPECT_FALSE(guard.holding());
  EXPECT_EQ(logind.held_locks(0), 0);
  ASSERT_EQ(logind.calls().size(), 1u);
  EXPECT_EQ(logind.calls()[0].why, kRenderingReason);
}

}  // namespace
}  // namespace kestrova::app
