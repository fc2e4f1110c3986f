/*
 * Picks the stage of a cluster render from its status and passes the numbers to the engine's
 * reporter: extracting, then restoring, then encoding.
 */
#include "cluster/cluster_progress.h"

#include "media/presets.h"

namespace kestrova::cluster {
namespace {

bool interpolates(const SharedRenderPlan& plan) { return media::preset_for(plan.settings.preset).interpolates; }

}  // namespace

ClusterProgress::ClusterProgress(render::ProgressCallback progress, const SharedRenderPlan& plan,
                                 std::uint32_t outputs_before)
    : progress_(std::move(progress)),
      reporter_(progress_, render::profile_for(render::RenderKind::Full), interpolates(plan),
                plan.settings.target_fps.value_or(0.0)),
      outputs_before_(outputs_before) {}

void ClusterProgress::report(const ClusterStatus& status) {
  const SharedRenderPlan& plan = status.plan;
  // Must come first: until the frames are counted, plan.segments is an estimate, and as many
  // finished segments would not mean that all are done.
  if (!plan.counted) return reporter_.extracting(plan.total_frames);
  if (status.segments_done == plan.segments) return reporter_.encoding(plan.total_outputs);
  reporter_.restoring(status.outputs_done, 0.0, plan.total_outputs, outputs_before_);
}

}  // namespace kestrova::cluster
