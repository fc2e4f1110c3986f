// The cluster's three tasks run in turn in this process, with no cluster: taking the frames,
// restoring every segment, joining the pieces. Their file must be the very file a local render of
// the same job writes, byte for byte, for each kind of render.

#include "cluster/cluster_tasks.h"

#include <gtest/gtest.h>

#include "render/render_key.h"
#include "render/render_state.h"
#include "render_sandbox.h"
#include "support/test_files.h"

namespace kestrova::cluster {
namespace {

using testing::RenderSandbox;

struct TaskRow {
  const char* name;
  render::RenderSettings settings;
};
void PrintTo(const TaskRow& row, std::ostream* out) { *out << row.name; }

render::RenderSettings settings_with(std::optional<std::string> preset, std::optional<double> target_fps,
                                     bool deinterlace) {
  render::RenderSettings settings;
  settings.preset = std::move(preset);
  settings.target_fps = target_fps;
  settings.deinterlace = deinterlace;
  settings.segment_frames = 10;
  return settings;
}

class ClusterTasks : public ::testing::TestWithParam<TaskRow> {
 protected:
  render::RenderCallbacks callbacks() { return {sandbox_.recorder(), {}, sandbox_.cancel_flag}; }

  std::string local_render(const fs::path& source) {
    auto job =
        render::make_full_render_job(source.string(), (sandbox_.root() / "local.mp4").string(), GetParam().settings);
    EXPECT_TRUE(job.ok()) << job.error();
    if (!job) return {};
    auto rendered = render::render_full(job.value(), callbacks());
    EXPECT_TRUE(rendered.ok()) << rendered.error();
    return rendered ? test_support::read_file(rendered.value()) : std::string();
  }

  // Submits nothing: plans the render into a shared folder and runs its tasks one after another.
  std::string tasks_render(const fs::path& source) {
    auto job =
        render::make_full_render_job(source.string(), (sandbox_.root() / "tasks.mp4").string(), GetParam().settings);
    EXPECT_TRUE(job.ok()) << job.error();
    if (!job) return {};
    auto plan = plan_shared_render(job.value());
    EXPECT_TRUE(plan.ok()) << plan.error();
    if (!plan) return {};
    auto folder = SharedRenderFolder::create(sandbox_.root() / "shared", plan.value().key);
    EXPECT_TRUE(folder.ok()) << folder.error();
    if (!folder || !folder.value().save(plan.value(), {})) return {};
    auto count = extract_shared_frames(folder.value(), callbacks());
    EXPECT_TRUE(count.ok()) << count.error();
    if (!count) return {};
    for (std::uint32_t index = 0; index < count.value().segments; ++index) {
      auto restored = render_shared_segment(folder.value(), index, callbacks());
      EXPECT_TRUE(restored.ok()) << "segment " << index + 1 << ": " << restored.error();
    }
    auto assembled = assemble_shared_render(folder.value(), callbacks());
    EXPECT_TRUE(assembled.ok()) << assembled.error();
    return assembled ? test_support::read_file(assembled.value()) : std::string();
  }

  RenderSandbox sandbox_;
};

TEST_P(ClusterTasks, MakeTheSameFileAsALocalRender) {
  // 24 frames at 25 fps in segments of 10: two whole segments and a short last one.
  auto source = sandbox_.make_clip("tape.mp4", 64, 48, "25", 0.96, true);
  std::string local = local_render(source);
  ASSERT_FALSE(local.empty());
  std::string tasks = tasks_render(source);
  ASSERT_FALSE(tasks.empty());
  EXPECT_TRUE(tasks == local) << "the tasks' file (" << tasks.size() << " bytes) differs from the local one ("
                              << local.size() << " bytes)";
}

INSTANTIATE_TEST_SUITE_P(Renders, ClusterTasks,
                         ::testing::Values(TaskRow{"upscale", settings_with("vhs", std::nullopt, false)},
                                           // 25 to 50 frames a second: one new frame between each two.
                                           TaskRow{"exact_ratio_smoothing", settings_with("fps60", 50.0, false)},
                                           // 25 to 60: the new frames fall at uneven places between the source's.
                                           TaskRow{"irregular_smoothing", settings_with("fps60", 60.0, false)},
                                           TaskRow{"deinterlace", settings_with("vhs", std::nullopt, true)}),
                         [](const auto& test) { return std::string(test.param.name); });

// A folder planned by the version that wrote the settings three times into render.json (in the
// key, as settings of their own, and the segment size once more) is still rendered, and alike.
TEST(ClusterTasksOfAnEarlierPlan, MakeTheSameFileAsALocalRender) {
  RenderSandbox sandbox;
  render::RenderCallbacks callbacks{sandbox.recorder(), {}, sandbox.cancel_flag};
  auto source = sandbox.make_clip("tape.mp4", 64, 48, "25", 0.96, true);
  auto job = render::make_full_render_job(source.string(), (sandbox.root() / "local.mp4").string(),
                                          settings_with("fps60", 60.0, false));
  ASSERT_TRUE(job.ok()) << job.error();
  auto local = render::render_full(job.value(), callbacks);
  ASSERT_TRUE(local.ok()) << local.error();

  auto key = render::render_key(job.value(), {.identity = render::SourceIdentity::SharedFolder, .segment_frames = 10});
  ASSERT_TRUE(key);
  const std::string output = (sandbox.root() / "tasks.mp4").string();
  // As that version wrote it, but for the source's own path, size and time in the key.
  const std::string render_json =
      R"({"plan":{"key":)" + core::to_json_text(*key) + R"(,"source":)" + core::Json(key->at("source")).dump() +
      R"(,"output":)" + core::Json(output).dump() +
      R"(,"settings":{"scale":2,"deinterlace":false,"ivtc":true,"preset":"fps60","targetFps":60.0,)"
      R"("segmentFrames":10,"reuseHeldPictures":true},"segment_frames":10,"total_frames":24,"segments":3,)"
      R"("total_outputs":57},"jobs":{"extraction":"","segments":[],"assembly":""}})";
  const fs::path folder_path = sandbox.root() / "shared" / ("kestrova-" + render::key_folder_name(*key));
  fs::create_directories(folder_path / "logs");
  test_support::write_file(folder_path / "render.json", render_json);

  auto folder = SharedRenderFolder::open(folder_path);
  ASSERT_TRUE(folder.ok()) << folder.error();
  auto count = extract_shared_frames(folder.value(), callbacks);
  ASSERT_TRUE(count.ok()) << count.error();
  for (std::uint32_t index = 0; index < count.value().segments; ++index) {
    auto restored = render_shared_segment(folder.value(), index, callbacks);
    ASSERT_TRUE(restored.ok()) << "segment " << index + 1 << ": " << restored.error();
  }
  auto assembled = assemble_shared_render(folder.value(), callbacks);
  ASSERT_TRUE(assembled.ok()) << assembled.error();
  EXPECT_EQ(assembled.value(), output);
  EXPECT_TRUE(test_support::read_file(output) == test_support::read_file(local.value()))
      << "the earlier plan's file differs from the local one";
}

}  // namespace
}  // namespace kestrova::cluster
