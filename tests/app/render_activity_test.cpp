// Front ends hear when whole-video renders start and end (with the outcome, and whether the user
// cancelled), never about previews; the command line's guard keeps the system awake exactly while
// at least one whole-video render runs.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "app/command_dispatcher.h"
#include "app/sleep_guard.h"
#include "support/fake_logind.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::app {
namespace {

using test_support::TempFolder;

// Drops whatever the dispatcher emits, because these tests judge by the activity calls and the
// replies alone.
class NullSink : public EventSink {
 public:
  void emit(std::string_view, const core::Json&) override {}
};

// Keeps what it is told under one mutex, since the calls may come from a render's thread while the
// test reads. The getters return copies, so a test can examine them without holding the lock.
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
  void queue_finished(std::size_t done, std::size_t failed) override {
    std::lock_guard lock(mutex_);
    queue_finished_.emplace_back(done, failed);
    finished_.notify_all();
  }
  // Waits until the queue has said it finished; what it said.
  std::vector<std::pair<std::size_t, std::size_t>> wait_for_queue_finished() {
    std::unique_lock lock(mutex_);
    // The predicate covers a queue that finished before the wait began. After 60 seconds without
    // word the wait gives up and an empty vector is returned, so the caller's size check fails
    // instead of the test hanging.
    finished_.wait_for(lock, std::chrono::seconds(60), [this] { return !queue_finished_.empty(); });
    return queue_finished_;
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
  std::vector<std::pair<std::size_t, std::size_t>> queue_finished_;
  std::condition_variable finished_;
};

core::Json full_render_of(const std::string& input) {
  return core::Json{{"inputPath", input}, {"outputPath", ""}, {"scale", 2u}, {"deinterlace", false}};
}

TEST(RenderActivity, HearsOfWholeVideoRendersWithTheirOutcomeButNotOfPreviews) {
  TempFolder folder;
  NullSink sink;
  RecordingActivity activity;
  CommandDispatcher dispatcher(sink, ProgramCommands::OnCallingThread, &activity);
  // A file that does not exist makes the preview and the whole-video render fail alike, so the
  // differing counts below come from the kind of render and not from how it went.
  std::string missing = (folder / "gone.mp4").string();
  dispatcher.dispatch("render_preview",
                      core::Json{{"inputPath", missing}, {"startSec", 0}, {"scale", 2u}, {"deinterlace", false}},
                      [](Reply) {});
  // The preview must have settled before the counts are read; otherwise a late call could slip
  // past these checks.
  dispatcher.wait_idle();
  EXPECT_EQ(activity.started(), 0);
  EXPECT_TRUE(activity.ended().empty());

  std::optional<Reply> reply;
  dispatcher.dispatch("upscale_video", full_render_of(missing), [&reply](Reply answer) { reply = answer; });
  // Read before wait_idle on purpose: the start has to be announced inside dispatch, not later
  // from the worker.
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

// A queue item's render is a whole-video render like any other (the computer stays awake, the
// window asks before closing, the user hears how it ended); the end of the queue is told too.
TEST(RenderActivity, HearsOfQueueItemsAndOfTheQueuesEnd) {
  TempFolder folder;
  NullSink sink;
  RecordingActivity activity;
  const std::string broken = (folder / "broken.mp4").string();
  test_support::write_file(broken, "not a video");
  // The dispatcher holds pointers to the sink and the activity, so it is declared after them and
  // destroyed first. The queue file lies in the temporary folder, which keeps the test away from a
  // real queue.
  CommandDispatcher dispatcher(sink, ProgramCommands::OnCallingThread, &activity, std::make_unique<KeepEveryPreview>(),
                               folder / "queue.json");
  std::optional<Reply> reply;
  dispatcher.dispatch("queue_add",
                      core::Json{{"inputPaths", {broken}}, {"exportDir", ""}, {"scale", 2u}, {"deinterlace", false}},
                      [&reply](Reply answer) { reply = answer; });
  ASSERT_TRUE(reply && reply->ok()) << (reply ? reply->error() : "no answer");
  auto finished = activity.wait_for_queue_finished();
  ASSERT_EQ(finished.size(), 1u);
  // The pair is {done, failed}: the text file is no video, so the one item counts as 0 done and 1
  // failed.
  EXPECT_EQ(finished[0], (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_EQ(activity.started(), 1);
  // Read straight after the end of the queue was told, with no further wait, so the item's own end
  // must have been reported before the queue's.
  auto ended = activity.ended();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_FALSE(ended[0].outcome.ok());
  EXPECT_FALSE(ended[0].cancelled);
}

// The guard counts renders: two starts make 2, the cancelled end leaves 1 and the hold stays, the
// successful end leaves 0 and lets go. Cancelled and successful endings count down alike.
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
  // One call over the whole test shows that the second start reused the existing hold instead of
  // asking for another.
  ASSERT_EQ(logind.calls().size(), 1u);
  EXPECT_EQ(logind.calls()[0].why, kRenderingReason);
}

}  // namespace
}  // namespace kestrova::app
