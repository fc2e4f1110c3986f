/*
 * Submits renders to a Slurm cluster, follows, reports on and cancels them, and runs the tasks
 * that make up such a render. The submitting side handles one file at a time: it builds the same
 * job a local render would, submits it and, unless detached, polls the work folder's status until
 * the render ends. The task entry points open that folder by its path, do one piece of work and
 * turn the result into an exit status. An interrupt only sets a flag or requests a stop; the
 * running loop or task acts on it.
 */
#include "cli/cluster_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/progress_view.h"
#include "cli/render_choices.h"
#include "cli/render_command.h"
#include "cluster/cluster_progress.h"
#include "cluster/cluster_render.h"
#include "core/records.h"
#include "platform/child_process.h"
#include "platform/interrupt_watch.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "render/render_plan.h"

namespace kestrova::cli {
namespace {

using cluster::ClusterRenderState;
using cluster::ClusterStatus;
using core::Json;
namespace slurm = cluster::slurm;

// How often the queue is asked while a render is followed, and how soon Ctrl-C is seen.
constexpr std::chrono::milliseconds kLookInterval{2000};
constexpr std::chrono::milliseconds kInterruptCheck{100};
// Exit status when a target names no render or a task has no segment, kept apart from 1, which
// means that the work itself failed.
constexpr int kUnknownRender = 2;

// JSON wins even on a terminal; otherwise output sent to a pipe or file gets the plain view.
ViewKind view_kind(const RenderChoices& choices) {
  if (choices.json) return ViewKind::Json;
  return platform::standard_output_is_terminal() ? ViewKind::Terminal : ViewKind::Plain;
}

// The render job the same choices make locally.
core::Result<render::RenderJob> job_for(const std::string& file, const RenderChoices& choices) {
  return render::make_full_render_job(file, choices.output, render_settings(choices));
}

// Follows a submitted render: its progress, and its jobs' cancellation on Ctrl-C.
class Follower {
 public:
  // Both references are kept, so the view and the flag must outlive the follower.
  Follower(ProgressView& view, const std::atomic<bool>& interrupted) : view_(view), interrupted_(interrupted) {}

  // The render's last status once it has ended (or been cancelled).
  ClusterStatus follow(const cluster::SharedRenderFolder& folder) {
    std::optional<cluster::ClusterProgress> progress;
    while (true) {
      // Looked at before the status, so an interrupt that cut the sleep short leads straight to
      // the cancellation.
      if (interrupted_.load()) return cancel(folder);
      ClusterStatus status = cluster::cluster_status(folder, slurm_);
      // Any state but Running ends the loop, failures included, so the caller has to look at the
      // state.
      if (status.state != ClusterRenderState::Running) return status;
      // Created at the first Running status because it needs that status's plan and its count of
      // finished outputs to start from. A render that has already ended never creates it.
      if (!progress) {
        progress.emplace([this](core::RenderProgress report) { view_.progress(core::to_json(report)); }, status.plan,
                         status.outputs_done);
      }
      progress->report(status);
      // The pause is cut into short steps, 2000 / 100 = 20 sleeps, so an interrupt is noticed
      // after about a tenth of a second instead of a whole interval.
      for (auto slept = std::chrono::milliseconds(0); slept < kLookInterval && !interrupted_.load();
           slept += kInterruptCheck) {
        std::this_thread::sleep_for(kInterruptCheck);
      }
    }
  }

 private:
  ClusterStatus cancel(const cluster::SharedRenderFolder& folder) {
    view_.notice("Cancelling the render's jobs…");
    auto cancelled = cluster::cancel_cluster_render(folder, slurm_);
    // Asked after the cancellation, so that the message counts the segments as they stand then.
    ClusterStatus status = cluster::cluster_status(folder, slurm_);
    // Set even when the cancellation failed: following ends either way, and the error then carries
    // the reason instead of the count of kept segments.
    status.state = ClusterRenderState::Stopped;
    status.error = cancelled ? "Cancelled: " + std::to_string(status.segments_done) + " of " +
                                   std::to_string(status.plan.segments) + " segments are kept in " + status.folder +
                                   "; render again with the same settings to go on"
                             : cancelled.error();
    return status;
  }

  ProgressView& view_;
  const std::atomic<bool>& interrupted_;
  slurm::Client slurm_;
};

// Chooses between three texts: a render already on the cluster, with all its job ids; a new one
// whose frames are still to be extracted, where the number of segments is an estimate and so reads
// "about"; and one without an extraction job, with exact numbers such as "8 of 40 segments".
std::string submitted_text(const cluster::ClusterSubmission& submission) {
  const auto& jobs = submission.jobs;
  std::string arrays;
  for (const auto& id : jobs.segment_jobs) arrays += (arrays.empty() ? "" : ", ") + id;
  std::string folder = "Work folder: " + submission.folder.path().string();
  if (submission.rejoined) {
    std::string ids;
    for (const auto& id : jobs.all()) ids += (ids.empty() ? "" : ", ") + id;
    return "Already on the cluster (jobs " + ids + "); following it. " + folder;
  }
  std::string segments = std::to_string(submission.segments_submitted) + " segment task" +
                         (submission.segments_submitted == 1 ? "" : "s") +
                         (arrays.empty() ? "" : " (job " + arrays + ")");
  if (!jobs.extraction_job.empty()) {
    return "Submitted the frames' extraction (job " + jobs.extraction_job + "), " + segments + " for about " +
           std::to_string(submission.plan.segments) + " segments, and the assembly (job " + jobs.assembly_job + "). " +
           folder;
  }
  return "Submitted " + std::to_string(submission.segments_submitted) + " of " +
         std::to_string(submission.plan.segments) + " segments" + (arrays.empty() ? "" : " (job " + arrays + ")") +
         " and the assembly (job " + jobs.assembly_job + "). " + folder;
}

// The frames, once taken, made more segments than the tasks submitted for the estimate.
bool has_segments_past_the_estimate(const ClusterStatus& status, const cluster::ClusterSubmission& submission) {
  // An extraction job means that the tasks were submitted for an estimate, and a counted plan
  // means that the real number is now known. With 10 tasks submitted, a counted plan of 12
  // segments gives true and one of 10 gives false. A render with failed segments is left out,
  // since its failure is not a matter of the estimate.
  return status.state != ClusterRenderState::Done && !submission.jobs.extraction_job.empty() && status.plan.counted &&
         status.failures.empty() && status.plan.segments > submission.segments_submitted;
}

void say_line(const std::string& text) {
  // Goes to standard error and is flushed at once, so a task's messages show up while it is still
  // working.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// Ctrl-C and SIGTERM (scancel's first signal) cancel a task's render cleanly.
struct TaskCancel {
  // The flag is declared before the watch, so it exists before the watch's callback can use it and
  // is destroyed after the watch. The callback holds this object's address, so the object must
  // stay where it was built.
  core::CancelFlag flag = core::make_cancel_flag();
  platform::InterruptWatch watch{[this] { core::request_stop(flag, core::StopRequest::KeepWork); },
                                 [] { platform::kill_live_children(); }};
};

}  // namespace

// Without detach, a file is followed to its end before the next is submitted. An interrupt decides
// the exit status even if some files were finished; otherwise one failed file is enough for 1.
int run_cluster_render(const std::vector<std::string>& files, const RenderChoices& choices,
                       const ClusterChoices& cluster) {
  auto view = make_progress_view(view_kind(choices), stdout);
  std::atomic<bool> interrupted{false};
  // The callback only sets the flag; the jobs are cancelled from the follower's loop. The flag is
  // declared first because both the watch and the follower refer to it.
  platform::InterruptWatch watch([&interrupted] { interrupted.store(true); }, [] { platform::kill_live_children(); });
  cluster::ClusterOptions options;
  options.partition = cluster.partition;
  if (cluster.work_dir) options.work_dir = std::filesystem::path(*cluster.work_dir);
  options.kestrova = platform::executable_path().value_or("kestrova");
  slurm::Client slurm;
  Follower follower(*view, interrupted);
  BatchSummary summary;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // After an interrupt the remaining files are counted as skipped and never submitted.
    if (interrupted.load()) {
      ++summary.skipped;
      continue;
    }
    view->begin_file(i, files.size(), files[i]);
    auto job = job_for(files[i], choices);
    // A job that could not be made is turned into a failed submission, so one branch below reports
    // both kinds of error.
    auto submission = job ? cluster::submit_cluster_render(job.value(), options, slurm)
                          : core::Result<cluster::ClusterSubmission>(core::make_error(job.error()));
    if (!submission) {
      ++summary.failed;
      view->failed(files[i], submission.error());
      continue;
    }
    if (submission.value().plan.key.value("film", false)) view->notice(render::kFilmNotice);
    view->notice(submitted_text(submission.value()));
    // Detached files count as done once they are submitted, as their outcome is not awaited. A
    // later interrupt skips the files still to come but does not cancel these jobs.
    if (cluster.detach) {
      view->notice("Follow it with: kestrova status " + submission.value().folder.path().string());
      ++summary.done;
      continue;
    }
    ClusterStatus status = follower.follow(submission.value().folder);
    if (has_segments_past_the_estimate(status, submission.value()) && !interrupted.load()) {
      // The video had more frames than its duration promised: the frames are taken now, so the
      // rest can be submitted exactly.
      view->notice("The video has more segments than estimated; submitting the rest");
      // Tried once per file, not in a loop. If this submission fails, the status from the first
      // follow stands and is what gets reported below.
      submission = cluster::submit_cluster_render(job.value(), options, slurm);
      if (submission) status = follower.follow(submission.value().folder);
    }
    if (status.state == ClusterRenderState::Done) {
      ++summary.done;
      view->rendered(files[i], status.output);
    } else {
      // A file cut off by an interrupt counts as skipped, not failed, though the view shows its
      // error in both cases.
      ++(interrupted.load() ? summary.skipped : summary.failed);
      view->failed(files[i], status.error);
    }
  }
  view->summary(summary);
  if (interrupted.load()) return kExitCancelled;
  return summary.failed > 0 ? 1 : 0;
}

// The exit status is the same with and without JSON: 0 while the render runs or once it is done, 1
// for any other state, and 2 when the target matches no render.
int run_cluster_status(const std::string& target, bool json) {
  slurm::Client slurm;
  auto folder = cluster::find_cluster_render(target, slurm);
  if (!folder) {
    std::fprintf(stderr, "kestrova: %s\n", folder.error().c_str());
    return kUnknownRender;
  }
  ClusterStatus status = cluster::cluster_status(folder.value(), slurm);
  if (json) {
    std::printf("%s\n", core::to_json_text(cluster::to_json(status)).c_str());
  } else {
    std::printf("%s\n  %s\n", status.plan.source.c_str(), cluster::status_text(status).c_str());
    if (status.state == ClusterRenderState::Done) std::printf("  Output: %s\n", status.output.c_str());
    if (!status.error.empty()) std::printf("  %s\n", status.error.c_str());
    // A queue that could not be asked is shown beside the state; the exit status depends on the
    // state alone.
    if (!status.queue_error.empty()) std::printf("  The queue could not be asked: %s\n", status.queue_error.c_str());
    std::printf("  Work folder: %s\n", status.folder.c_str());
  }
  bool healthy = status.state == ClusterRenderState::Running || status.state == ClusterRenderState::Done;
  return healthy ? 0 : 1;
}

int run_cluster_cancel(const std::string& target) {
  slurm::Client slurm;
  auto folder = cluster::find_cluster_render(target, slurm);
  if (!folder) {
    std::fprintf(stderr, "kestrova: %s\n", folder.error().c_str());
    return kUnknownRender;
  }
  if (auto cancelled = cluster::cancel_cluster_render(folder.value(), slurm); !cancelled) {
    std::fprintf(stderr, "kestrova: %s\n", cancelled.error().c_str());
    return 1;
  }
  // Read after the cancellation, so the count covers segments that finished before the jobs were
  // stopped.
  ClusterStatus status = cluster::cluster_status(folder.value(), slurm);
  std::printf("Cancelled. %u of %u segments are kept in %s; render again with the same settings to go on.\n",
              status.segments_done, status.plan.segments, status.folder.c_str());
  return 0;
}

// The task is a position in the expanded list, not a segment number. If the list expands to 3, 4,
// 5, 9, task 0 renders segment 3, task 3 renders segment 9, and task 4 is refused.
int run_cluster_segment(const std::string& folder_path, const std::string& segments, std::optional<unsigned> task) {
  if (!task) {
    // Slurm sets this variable in each task of an array job. A task passed by the caller takes
    // precedence over it.
    const char* array_task = std::getenv("SLURM_ARRAY_TASK_ID");
    if (array_task != nullptr) task = static_cast<unsigned>(std::strtoul(array_task, nullptr, 10));
  }
  auto numbers = slurm::expand_ranges(segments);
  // The order matters: the list and the task must both exist before the position is compared with
  // the list's size.
  if (!numbers || !task || *task >= numbers->size()) {
    say_line("kestrova: no segment for this task (segments " + segments + ")");
    return kUnknownRender;
  }
  auto folder = cluster::SharedRenderFolder::open(folder_path);
  if (!folder) {
    say_line("kestrova: " + folder.error());
    return 1;
  }
  TaskCancel cancel;
  auto restored = cluster::run_segment_task(folder.value(), (*numbers)[*task], cancel.flag, say_line);
  // The flag is read only after a failure, so a stop that arrives as the segment finishes still
  // gives 0. Any failure after a requested stop counts as cancelled, whatever its cause.
  if (!restored) return core::is_cancel_requested(cancel.flag) ? kExitCancelled : 1;
  return 0;
}

int run_cluster_extraction(const std::string& folder_path) {
  auto folder = cluster::SharedRenderFolder::open(folder_path);
  if (!folder) {
    say_line("kestrova: " + folder.error());
    return 1;
  }
  TaskCancel cancel;
  // The extraction's error is printed here before the exit status is chosen, so a cancelled
  // extraction leaves its message too.
  if (auto taken = cluster::run_extraction_task(folder.value(), cancel.flag, say_line); !taken) {
    say_line("kestrova: " + taken.error());
    return core::is_cancel_requested(cancel.flag) ? kExitCancelled : 1;
  }
  return 0;
}

int run_cluster_assembly(const std::string& folder_path) {
  auto folder = cluster::SharedRenderFolder::open(folder_path);
  if (!folder) {
    say_line("kestrova: " + folder.error());
    return 1;
  }
  TaskCancel cancel;
  // Only success or failure counts here; the value of a successful assembly is not used.
  auto assembled = cluster::run_assembly_task(folder.value(), cancel.flag, say_line);
  if (!assembled) {
    say_line("kestrova: " + assembled.error());
    return core::is_cancel_requested(cancel.flag) ? kExitCancelled : 1;
  }
  return 0;
}

}  // namespace kestrova::cli
