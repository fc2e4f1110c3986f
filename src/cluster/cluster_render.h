#pragma once
// Rendering one video's segments on a Slurm cluster whose machines share a folder and have
// Kestrova installed: submitting the render (a job that takes the source's frames once, a job array
// with a task per missing segment once it has, and an assembly job once they have all succeeded),
// asking how far it got, cancelling it, and the three tasks the jobs run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cluster/shared_render.h"
#include "cluster/slurm.h"
#include "core/cancel_flag.h"
#include "core/json.h"
#include "core/result.h"
#include "render/render_job.h"

namespace kestrova::cluster {

namespace fs = std::filesystem;

// Attempts a task makes at its segment before it gives up (a node that fails or is pre-empted
// starts the task again besides).
inline constexpr std::uint32_t kSegmentAttempts = 3;
// Tasks in one job array: clusters refuse larger arrays by default.
inline constexpr std::uint32_t kMaxArrayTasks = 1000;

struct ClusterOptions {
  std::optional<std::string> partition;
  std::optional<fs::path> work_dir;  // none: ".kestrova-cluster" beside the output
  fs::path kestrova;                 // this program, at the path every node has it
  bool exclusive = true;             // one segment per machine at a time: the runners use every core
};

struct ClusterSubmission {
  SharedRenderFolder folder;
  SharedRenderPlan plan;
  SharedRenderJobs jobs;
  std::uint32_t segments_submitted = 0;
  bool rejoined = false;  // the render's jobs were still queued: nothing new was submitted
};

// Plans the render exactly as a local one and submits what is missing of it.
core::Result<ClusterSubmission> submit_cluster_render(const render::RenderJob& job, const ClusterOptions& options,
                                                      const slurm::Client& slurm);

enum class ClusterRenderState { Running, Done, Failed, Stopped };

struct ClusterStatus {
  std::string folder;
  SharedRenderPlan plan;
  SharedRenderJobs jobs;
  ClusterRenderState state = ClusterRenderState::Running;
  std::uint32_t segments_done = 0;
  std::uint32_t outputs_done = 0;  // restored frames in finished pieces
  std::uint32_t tasks_running = 0;
  std::uint32_t tasks_pending = 0;
  std::string extraction;  // the extraction job's state in the queue ("RUNNING", ...), empty when unknown
  std::string assembly;    // the assembly job's state in the queue
  std::map<std::uint32_t, SegmentFailure> failures;
  std::string output;       // when done
  std::string error;        // when failed or stopped
  std::string queue_error;  // when the queue could not be asked
};

ClusterStatus cluster_status(const SharedRenderFolder& folder, const slurm::Client& slurm);
core::Json to_json(const ClusterStatus& status);
// One line: state, segments, frames, tasks.
std::string status_text(const ClusterStatus& status);

// The render a folder or job id names: a render folder, a work folder holding exactly one render,
// or the id of one of its jobs while the queue still knows it.
core::Result<SharedRenderFolder> find_cluster_render(const std::string& folder_or_job,
                                                               const slurm::Client& slurm);

// Cancels every job of the render; the finished pieces stay for the next submission.
core::Status cancel_cluster_render(const SharedRenderFolder& folder, const slurm::Client& slurm);

// The extraction job's task: takes the source's frames into the folder's chunks.
core::Status run_extraction_task(const SharedRenderFolder& folder, const core::CancelFlag& cancel,
                                 const std::function<void(const std::string&)>& say);

// The task of one job array element: restores segment `segments[task]`, with bounded attempts.
// `say` gets what the task's log should show.
core::Status run_segment_task(const SharedRenderFolder& folder, std::uint32_t segment,
                              const core::CancelFlag& cancel, const std::function<void(const std::string&)>& say);

// The assembly job's task: joins the pieces, records the outcome, and removes the pieces once the
// output is written.
core::Result<std::string> run_assembly_task(const SharedRenderFolder& folder, const core::CancelFlag& cancel,
                                            const std::function<void(const std::string&)>& say);

}  // namespace kestrova::cluster
