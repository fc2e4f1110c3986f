#pragma once
// Starting one of the AI runners on a work directory's frames and watching it to its end.

#include <string>
#include <variant>

#include "pipeline/render_monitor.h"
#include "pipeline/tool_run.h"
#include "pipeline/work_directory.h"

namespace kestrova::pipeline {

// Everything a runner step needs from its pipeline.
struct RunnerContext {
  const WorkDirectory& work;
  fs::path tool_directory;
  const core::CancelFlag& cancel_flag;
  const ProgressCallback& progress;
  const MonitorSettings& settings;
};

using RunnerOutcome = std::variant<ToolSpawnFailed, MonitorOutcome>;

// RIFE: `target` frames at `rate` from the frames in "in" into "out".
RunnerOutcome run_interpolator(const RunnerContext& context, std::uint32_t target, double rate);

// Real-ESRGAN: every frame in "in" enlarged 4x into "out" with `model`.
RunnerOutcome run_upscaler(const RunnerContext& context, std::uint32_t frames, const std::string& model);

}  // namespace kestrova::pipeline
