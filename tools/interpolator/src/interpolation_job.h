#pragma once
// The work of one invocation: which frames to read, which output frame shows which moment, and
// the threads that do it side by side: `load` threads read and decode input frames (each frame
// once, kept while a pair needs it), one network thread whose layers run on `proc` cores, and
// `save` threads encode and write the results.
//
// An output at timestep 0 or 1 is the input frame itself: a copy of its file when it is already
// in the output format, else the decoded picture encoded anew; the network is not run for it.

#include <filesystem>
#include <vector>

#include "blob.h"
#include "flow_network.h"
#include "interpolator_command_line.h"
#include "shared_parts.h"

namespace kestrova::interpolator {

struct OutputFrame {
  std::filesystem::path path;
  int first = 0;       // input pair (first, first + 1)
  float timestep = 0;  // 0: the first itself, 1: the second itself
};

struct JobPlan {
  std::vector<std::filesystem::path> inputs;
  std::vector<OutputFrame> outputs;
  ImageFormat format = ImageFormat::png;
};

// A folder input: its regular files in name order (at least two), the output folder made when
// missing, the frames named by the pattern. A pair input: one output at the given timestep, in
// the format of the output's extension.
Result<JobPlan> plan_job(const InterpolatorOptions& options);

struct JobSettings {
  ThreadCounts threads;
  ElementType compute_type = ElementType::f32;
  bool verbose = false;
};

// Runs every output frame, printing one message per frame that failed. Returns that number.
int run_job(const Network& network, const JobPlan& plan, const JobSettings& settings);

}  // namespace kestrova::interpolator
