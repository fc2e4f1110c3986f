// A cluster render's progress is told in the engine's terms: the same stages, texts and percent
// bands as a local render of the same job.

#include "cluster/cluster_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::cluster {
namespace {

struct ProgressCase {
  const char* name;
  const char* preset;
  bool counted;
  std::uint32_t segments_done;
  std::uint32_t outputs_done;
  const char* stage;
  double percent;
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class ClusterProgressReports : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ClusterProgressReports, AsALocalRenderReportsThem) {
  const ProgressCase& c = GetParam();
  ClusterStatus status;
  status.plan.settings.preset = c.preset;
  status.plan.settings.target_fps = 60.0;
  status.plan.counted = c.counted;
  status.plan.total_frames = 100;
  status.plan.segments = 10;
  status.plan.total_outputs = 100;
  status.segments_done = c.segments_done;
  status.outputs_done = c.outputs_done;
  std::vector<core::RenderProgress> reports;
  ClusterProgress progress([&reports](core::RenderProgress report) { reports.push_back(std::move(report)); },
                           status.plan, 0);
  progress.report(status);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].stage, c.stage);
  EXPECT_DOUBLE_EQ(reports[0].percent, c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, ClusterProgressReports,
    ::testing::Values(ProgressCase{"frames_being_taken", "vhs", false, 0, 0, "Extracting frames...", 2.0},
                      // Half the frames restored: half of the restoring band, from 10% to 92%.
                      ProgressCase{"half_upscaled", "vhs", true, 5, 50, "Upscaling frames...", 51.0},
                      ProgressCase{"half_smoothed", "fps60", true, 5, 50, "Interpolating motion (60 FPS)...", 51.0},
                      ProgressCase{"pieces_being_joined", "vhs", true, 10, 100, "Encoding video...", 94.0}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kestrova::cluster
