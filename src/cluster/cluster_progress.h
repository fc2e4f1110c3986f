#pragma once
// A cluster render's progress, told as a local render tells its own: the engine's stages, texts,
// percent bands, speed and remaining time, from what the render's shared folder says.

#include <cstdint>

#include "cluster/cluster_render.h"
#include "render/render_progress.h"
#include "render/render_progress_reporter.h"

namespace kestrova::cluster {

class ClusterProgress {
 public:
  // `outputs_before`: frames restored before the follower began, which its speed does not count.
  ClusterProgress(render::ProgressCallback progress, const SharedRenderPlan& plan, std::uint32_t outputs_before);
  ClusterProgress(const ClusterProgress&) = delete;
  ClusterProgress& operator=(const ClusterProgress&) = delete;

  // Reports the render's stage: its frames being taken, restored, or joined.
  void report(const ClusterStatus& status);

 private:
  render::ProgressCallback progress_;  // before the reporter, which holds it
  render::RenderProgressReporter reporter_;
  std::uint32_t outputs_before_;
};

}  // namespace kestrova::cluster
