// Closing the application while a render runs: the running tool is stopped at once, whichever it
// is, and the render cleans up after itself, keeping what it finished for the next run.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/command_dispatcher.h"
#include "render_sandbox.h"
#include "support/test_files.h"

namespace kestrova::testing {
namespace {

class DiscardingSink : public app::EventSink {
 public:
  void emit(std::string_view, const core::Json&) override {}
};

TEST(Shutdown, StopsARunningFfmpegAtOnce) {
  RenderSandbox sandbox;
  auto clip = sandbox.make_clip("clip.mp4", 32, 24, "10", 0.5, false);
  // An ffmpeg that would extract for a minute; the one in the tool directory is taken first.
  test_support::write_file(sandbox.tools() / "ffmpeg", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(sandbox.tools() / "ffmpeg", fs::perms::owner_all);

  DiscardingSink sink;
  app::CommandDispatcher dispatcher(sink);
  std::promise<app::Reply> answer;
  dispatcher.dispatch("upscale_video",
                      core::Json{{"inputPath", clip.string()},
                                 {"outputPath", ""},
                                 {"scale", 2u},
                                 {"deinterlace", false},
                                 {"preset", "vhs"},
                                 {"targetFps", nullptr}},
                      [&answer](app::Reply reply) { answer.set_value(std::move(reply)); });
  auto settled = answer.get_future();
  for (int wait = 0; wait < 500 && sandbox.work_directories("kestrova_full_").empty(); ++wait) {
    ASSERT_NE(settled.wait_for(std::chrono::milliseconds(20)), std::future_status::ready) << settled.get().error();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto closing = std::async(std::launch::async, [&dispatcher] { dispatcher.cancel_and_wait(); });
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "closing waited for the tool to end by itself";
  auto reply = settled.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Stopped; 0 of 1 segments kept.");
  EXPECT_TRUE(sandbox.work_directories("kestrova_full_").empty());
  EXPECT_FALSE(fs::exists(sandbox.root() / "clip_kestrova_vhs_2x.mp4"));
}

}  // namespace
}  // namespace kestrova::testing
