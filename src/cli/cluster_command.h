#pragma once
// The command line's cluster renders: `kestrova render FILE... --cluster slurm`, `kestrova status`,
// `kestrova cancel`, and the two commands the cluster's jobs run.

#include <optional>
#include <string>
#include <vector>

#include "cli/render_choices.h"

namespace kestrova::cli {

struct ClusterChoices {
  std::string cluster;  // "slurm"
  std::optional<std::string> partition;
  std::optional<std::string> work_dir;
  bool detach = false;
};

// Submits each video, then (unless detached) follows it to the end with the same progress line as a
// local render. Ctrl-C cancels the render's jobs. 0 when every video was rendered (or submitted),
// 1 when any failed, 130 after a cancel.
int run_cluster_render(const std::vector<std::string>& files, const RenderChoices& choices,
                       const ClusterChoices& cluster);

// `kestrova status FOLDER_OR_JOB [--json]`: 0 running or done, 1 failed or stopped, 2 unknown.
int run_cluster_status(const std::string& target, bool json);
// `kestrova cancel FOLDER_OR_JOB`.
int run_cluster_cancel(const std::string& target);

// The jobs' own commands: the frames' extraction, one segment of a render folder (the task's
// number chooses which of `segments`), and the assembly.
int run_cluster_extraction(const std::string& folder);
int run_cluster_segment(const std::string& folder, const std::string& segments, std::optional<unsigned> task);
int run_cluster_assembly(const std::string& folder);

}  // namespace kestrova::cli
