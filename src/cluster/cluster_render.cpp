/*
 * Spreads one video's render over Slurm jobs that meet in a shared folder. Submission writes the
 * plan there and chains the jobs by success: take the frames, restore the segments in arrays,
 * assemble. The run_ functions carry out one step each and leave pieces, failures or a result in
 * the folder. cluster_status puts these together with the queue's answer, and a new submission
 * reads the same records to rejoin jobs still at work or to submit what is missing.
 */
#include "cluster/cluster_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cluster/cluster_tasks.h"
#include "platform/file_system.h"

namespace kestrova::cluster {
namespace {

using core::make_error;

constexpr const char* kWorkFolderName = ".kestrova-cluster";

// The folder's path goes into batch scripts and job comments, so a relative one is made absolute:
// "out/./w" given in /data becomes /data/out/w. If that fails, the path is used as given. Without
// a choice the work lies beside the output.
fs::path work_dir_for(const ClusterOptions& options, const SharedRenderPlan& plan) {
  if (options.work_dir) {
    std::error_code error;
    fs::path absolute = fs::absolute(*options.work_dir, error);
    return error ? *options.work_dir : absolute.lexically_normal();
  }
  return fs::path(plan.output).parent_path() / kWorkFolderName;
}

bool any_active(const std::vector<slurm::TaskState>& states) {
  return std::any_of(states.begin(), states.end(), [](const auto& task) { return slurm::is_active(task.state); });
}

core::Status write_script(const fs::path& script, const std::vector<std::string>& command) {
  if (auto written = platform::write_file_atomically(script, slurm::batch_script(command)); !written) {
    return make_error("Cannot write " + script.string() + ": " + written.error());
  }
  // Adds the owner's rights to the mode the file has; the returned status speaks of the write, not
  // of this step.
  std::error_code error;
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::add, error);
  return core::ok_status();
}

// One job array per share of at most kMaxArrayTasks missing segments; task N of an array restores
// the N-th segment of its share.
core::Result<std::vector<std::string>> submit_segments(const SharedRenderFolder& folder,
                                                       const std::vector<std::uint32_t>& missing,
                                                       const std::vector<std::string>& after,
                                                       const ClusterOptions& options, const slurm::Client& slurm) {
  std::vector<std::string> jobs;
  // With a limit of 1000, for example, 2500 missing segments make shares of 1000, 1000 and 500.
  for (std::size_t from = 0; from < missing.size(); from += kMaxArrayTasks) {
    std::size_t to = std::min(missing.size(), from + kMaxArrayTasks);
    std::vector<std::uint32_t> share(missing.begin() + static_cast<std::ptrdiff_t>(from),
                                     missing.begin() + static_cast<std::ptrdiff_t>(to));
    // Numbered from 1 within a submission, so that the arrays do not overwrite each other's script
    // before it is submitted.
    fs::path script = folder.path() / ("segments-" + std::to_string(jobs.size() + 1) + ".sh");
    auto written = write_script(script, {options.kestrova.string(), "cluster-segment", folder.path().string(),
                                         "--segments", slurm::compact_ranges(share)});
    if (!written) return make_error(written.error());
    // The array's size must equal the share's, since a task finds its segment by its place in the
    // list. The name's prefix and the folder in the comment are what render_of_job later checks to
    // get from a job number back to the render.
    slurm::Submission submission{.name = "kestrova-segments",
                                 .comment = folder.path().string(),
                                 .partition = options.partition,
                                 .array = static_cast<std::uint32_t>(share.size()),
                                 .after_ok = after,
                                 .log = folder.logs() / "segments-%A-%a.log",
                                 .requeue = true,
                                 .exclusive = options.exclusive};
    auto job = slurm.submit(submission, script);
    // Cancels the arrays of the earlier rounds, which the caller never learns of; the extraction
    // job is the caller's to cancel.
    if (!job) {
      static_cast<void>(slurm.cancel(jobs));  // best effort: the submission's error is what matters
      return make_error(job.error());
    }
    jobs.push_back(job.value());
  }
  return jobs;
}

// A job of one task that runs `kestrova cluster-STEP FOLDER` ("extract" or "assemble") once the
// jobs `after` have succeeded.
core::Result<std::string> submit_step(const SharedRenderFolder& folder, const std::string& step,
                                      const std::vector<std::string>& after, const ClusterOptions& options,
                                      const slurm::Client& slurm) {
  fs::path script = folder.path() / (step + ".sh");
  auto written = write_script(script, {options.kestrova.string(), "cluster-" + step, folder.path().string()});
  if (!written) return make_error(written.error());
  // The exclusive option is for the segment arrays; a single step does not ask for a node of its
  // own.
  slurm::Submission submission{.name = "kestrova-" + step,
                               .comment = folder.path().string(),
                               .partition = options.partition,
                               .array = std::nullopt,
                               .after_ok = after,
                               .log = folder.logs() / (step + "-%j.log"),
                               .requeue = true,
                               .exclusive = false};
  return slurm.submit(submission, script);
}

// Whether every chunk of the counted frames is still on the shared folder.
bool frames_taken(const SharedRenderFolder& folder, const SharedRenderPlan& plan) {
  // An uncounted plan has no reliable number of chunks, and zero frames per segment would divide
  // by zero below.
  if (!plan.counted || plan.segment_frames == 0) return false;
  // Rounds up, so that a short last chunk counts: 1001 frames at 500 per segment give 1500 / 500 =
  // 3.
  std::uint32_t chunks = (plan.total_frames + plan.segment_frames - 1) / plan.segment_frames;
  for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
    if (!platform::path_exists(folder.chunk_path(chunk))) return false;
  }
  return true;
}

// Segments to submit: those missing of the counted frames, or, before the frames are taken, every
// segment of the estimate and a few more (tasks past the video's real end have nothing to do).
std::vector<std::uint32_t> segments_to_submit(const SharedRenderFolder& folder, SharedRenderPlan plan, bool taken) {
  // The plan is a copy, so the caller's keeps its estimate. 40 segments become 44; 12 become 14,
  // because a tenth would add just 1. The surplus guards against an estimate that is too low.
  if (!taken) plan.segments += std::max(2u, plan.segments / 10);
  return folder.missing(plan);
}

std::string segment_list_text(const std::map<std::uint32_t, SegmentFailure>& failures) {
  std::string text;
  // The map goes by rising index; the text counts from 1, so index 0 reads "segment 1".
  for (const auto& [index, failure] : failures) {
    text += (text.empty() ? "" : "; ") + std::string("segment ") + std::to_string(index + 1) + ": " + failure.error;
  }
  return text;
}

const char* state_name(ClusterRenderState state) {
  switch (state) {
    case ClusterRenderState::Running:
      return "running";
    case ClusterRenderState::Done:
      return "done";
    case ClusterRenderState::Failed:
      return "failed";
    case ClusterRenderState::Stopped:
      return "stopped";
  }
  return "stopped";
}

// The assembly and extraction jobs are taken out first, so the two counters speak of segment tasks
// alone. One queue entry can stand for several tasks, hence the sum of task.tasks rather than a
// count of entries.
void count_tasks(const std::vector<slurm::TaskState>& queue, const SharedRenderJobs& jobs, ClusterStatus& status) {
  for (const auto& task : queue) {
    if (task.job == jobs.assembly_job) {
      status.assembly = task.state;
      continue;
    }
    if (task.job == jobs.extraction_job) {
      status.extraction = task.state;
      continue;
    }
    // These three count as running; the other active states count as waiting, and states that are
    // not active count as neither.
    if (task.state == "RUNNING" || task.state == "COMPLETING" || task.state == "CONFIGURING") {
      status.tasks_running += task.tasks;
    } else if (slurm::is_active(task.state)) {
      status.tasks_pending += task.tasks;
    }
  }
}

// Why the jobs ended without an output, as far as the cluster can tell.
std::string stop_reason(const ClusterStatus& status, const slurm::Client& slurm) {
  // Recorded failures say more than job states, so they win and the accounting is not asked.
  if (!status.failures.empty()) return "Failed to restore " + segment_list_text(status.failures);
  std::string ended = "The render's jobs ended before it was finished (" + std::to_string(status.segments_done) +
                      " of " + std::to_string(status.plan.segments) + " segments restored)";
  // Names the first job that neither completed nor is active, as in "...(12 of 40 segments
  // restored): job 815 TIMEOUT; render again...". If the accounting gives no answer, the sentence
  // goes without the job.
  if (auto accounted = slurm.accounting(status.jobs.all())) {
    for (const auto& task : *accounted) {
      if (task.state != "COMPLETED" && !slurm::is_active(task.state)) {
        ended += ": job " + task.job + " " + task.state;
        break;
      }
    }
  }
  return ended + "; render again with the same settings to go on";
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

// The order matters: look for earlier jobs, clear old records, save the plan, submit, then save
// the job numbers. An error after the first job was submitted cancels what this call has submitted
// so far.
core::Result<ClusterSubmission> submit_cluster_render(const render::RenderJob& job, const ClusterOptions& options,
                                                      const slurm::Client& slurm) {
  auto plan = plan_shared_render(job);
  if (!plan) return make_error(plan.error());
  auto folder = SharedRenderFolder::create(work_dir_for(options, plan.value()), plan.value().key);
  if (!folder) return make_error(folder.error());
  // Starts with the job numbers the folder already holds, so that a repeated submission can find
  // its predecessors.
  ClusterSubmission submission{folder.value(), plan.value(), folder.value().jobs(), 0, false};

  // Jobs of an earlier submission that are still queued go on; they are not doubled. Without an
  // answer from the queue nothing is submitted: the earlier jobs may still be at work.
  if (!submission.jobs.empty()) {
    auto queued = slurm.queue(submission.jobs.all());
    if (!queued) {
      return make_error("Cannot ask the cluster's queue about the render's earlier jobs, so nothing was submitted: " +
                        queued.error());
    }
    // Returns before anything is cleared, since the jobs at work still need the folder. This holds
    // with resume off too: active jobs are rejoined, not replaced.
    if (any_active(queued.value())) {
      submission.rejoined = true;
      return submission;
    }
  }
  const SharedRenderFolder& shared = submission.folder;
  // cluster_status believes a recorded result before the queue, so an old one would show the new
  // render as done or failed while its jobs run.
  shared.clear_result();
  if (!job.resume) {
    // Afresh: nothing of an earlier submission is used.
    shared.remove_work();
    shared.clear_frames();
  }
  // Read after the clearing above, so that the check for chunks sees what is left. The earlier
  // plan is usable if it has the same key, its frames are counted and no chunk is missing.
  auto earlier = shared.plan();
  bool taken = earlier && earlier->key == submission.plan.key && frames_taken(shared, *earlier);
  // The counted plan replaces the estimate, so the missing segments are exact and no extraction
  // job is needed.
  if (taken) submission.plan = *earlier;
  // An incomplete set of chunks is not built upon: the extraction job takes the frames anew.
  if (!taken) shared.clear_frames();
  auto missing = segments_to_submit(shared, submission.plan, taken);
  // Otherwise cluster_status would go on listing a failure of an earlier submission while the
  // segment waits for its new task.
  for (std::uint32_t index : missing) shared.clear_failure(index);
  // The plan must be in place before the first job is submitted, because a task may start at once
  // and reads it from the folder. No job number is known yet, so the list is empty.
  if (auto saved = shared.save(submission.plan, {}); !saved) {
    return make_error("Cannot write the render's plan in " + shared.path().string() + ": " + saved.error());
  }

  SharedRenderJobs jobs;
  if (!taken) {
    auto extraction = submit_step(shared, "extract", {}, options, slurm);
    if (!extraction) return make_error(extraction.error());
    jobs.extraction_job = extraction.value();
  }
  // What the next jobs wait for: the extraction job, or nothing when the frames are already there.
  std::vector<std::string> first;
  if (!jobs.extraction_job.empty()) first.push_back(jobs.extraction_job);
  auto segment_jobs = submit_segments(shared, missing, first, options, slurm);
  if (!segment_jobs) {
    static_cast<void>(slurm.cancel(jobs.all()));  // best effort: the submission's error is what matters
    return make_error(segment_jobs.error());
  }
  jobs.segment_jobs = segment_jobs.value();
  // Waiting for the segment jobs includes waiting for the extraction they depend on. With no
  // segment missing, the assembly waits for the extraction alone, or for nothing if the frames
  // were taken, as when just the assembly is left to do.
  auto assembly =
      submit_step(shared, "assemble", jobs.segment_jobs.empty() ? first : jobs.segment_jobs, options, slurm);
  if (!assembly) {
    static_cast<void>(slurm.cancel(jobs.all()));  // best effort, as above
    return make_error(assembly.error());
  }
  jobs.assembly_job = assembly.value();
  submission.jobs = jobs;
  // Before the frames are counted this includes the surplus tasks, so it can exceed the plan's
  // number of segments.
  submission.segments_submitted = static_cast<std::uint32_t>(missing.size());
  // Status, cancelling and a later submission find the jobs through these numbers. Jobs that the
  // folder does not list could be submitted twice, so they are cancelled if the numbers cannot be
  // saved.
  if (auto saved = shared.save(submission.plan, submission.jobs); !saved) {
    static_cast<void>(slurm.cancel(submission.jobs.all()));  // best effort, as above
    return make_error("Cannot write the render's plan in " + shared.path().string() + ": " + saved.error());
  }
  return submission;
}

ClusterStatus cluster_status(const SharedRenderFolder& folder, const slurm::Client& slurm) {
  ClusterStatus status;
  status.folder = folder.path().string();
  status.plan = folder.plan().value_or(SharedRenderPlan{});
  status.jobs = folder.jobs();
  for (const auto& piece : folder.finished()) {
    // A piece beyond the plan must not count: ClusterProgress tells the joining stage by
    // segments_done being equal to the plan's segments.
    if (piece.index >= status.plan.segments) continue;
    ++status.segments_done;
    status.outputs_done += piece.outputs;
  }
  for (const auto& [index, failure] : folder.failures()) {
    // A segment that failed and was restored later has its piece, and its old failure no longer
    // matters.
    if (!platform::path_exists(folder.piece_path(index))) status.failures[index] = failure;
  }
  // Asked before the result is read. The other way round, a render that ended between the two
  // would show neither a result nor an active job, and would pass for stopped.
  auto queued = slurm.queue(status.jobs.all());
  if (queued) {
    count_tasks(queued.value(), status.jobs, status);
  } else {
    status.queue_error = queued.error();
  }
  bool active = queued && any_active(queued.value());
  // A recorded result settles the state whatever the queue says, even if the queue gave no answer.
  if (auto result = folder.result()) {
    status.state = result->ok ? ClusterRenderState::Done : ClusterRenderState::Failed;
    status.output = result->output;
    status.error = result->error;
    // A successful assembly is followed by remove_work, so the pieces counted above may fall short
    // of the whole render.
    if (result->ok) status.segments_done = status.plan.segments, status.outputs_done = status.plan.total_outputs;
  } else if (active || !queued) {
    status.state = ClusterRenderState::Running;
  } else {
    // The queue answered, no job is active and no result was left.
    status.state = ClusterRenderState::Stopped;
    status.error = stop_reason(status, slurm);
  }
  return status;
}

core::Json to_json(const ClusterStatus& status) {
  // The output is the file really written once the render is done, and the planned one until then.
  // Both frame numbers count output frames, which can differ from the source's when the preset
  // interpolates.
  core::Json json{{"folder", status.folder},
                  {"state", state_name(status.state)},
                  {"source", status.plan.source},
                  {"output", status.state == ClusterRenderState::Done ? status.output : status.plan.output},
                  {"segments", status.plan.segments},
                  {"segments_counted", status.plan.counted},
                  {"segments_done", status.segments_done},
                  {"total_frames", status.plan.total_outputs},
                  {"frames_done", status.outputs_done},
                  {"tasks_running", status.tasks_running},
                  {"tasks_pending", status.tasks_pending},
                  {"extraction_job", status.jobs.extraction_job},
                  {"extraction", status.extraction},
                  {"segment_jobs", status.jobs.segment_jobs},
                  {"assembly_job", status.jobs.assembly_job},
                  {"assembly", status.assembly}};
  // The two error keys are left out when there is nothing to tell, rather than sent empty.
  if (!status.error.empty()) json["error"] = status.error;
  if (!status.queue_error.empty()) json["queue_error"] = status.queue_error;
  return json;
}

std::string status_text(const ClusterStatus& status) {
  // Reads, for example, "running: 12 of about 40 segments restored (2400 of 8000 frames), 4
  // running, 24 waiting, assembly PENDING". The "about" goes once the frames are counted.
  std::string text = std::string(state_name(status.state)) + ": " + std::to_string(status.segments_done) + " of " +
                     (status.plan.counted ? "" : "about ") + std::to_string(status.plan.segments) +
                     " segments restored (" + std::to_string(status.outputs_done) + " of " +
                     std::to_string(status.plan.total_outputs) + " frames)";
  if (status.state == ClusterRenderState::Running) {
    text +=
        ", " + std::to_string(status.tasks_running) + " running, " + std::to_string(status.tasks_pending) + " waiting";
    if (!status.extraction.empty() && status.extraction != "COMPLETED") {
      text += ", taking the frames (" + status.extraction + ")";
    }
    if (!status.assembly.empty()) text += ", assembly " + status.assembly;
  }
  return text;
}

namespace {

// The render folder a job belongs to: only a Kestrova job of this user, whose comment names a
// render folder that lists the job among its own. A job's comment is whatever its submitter
// wrote; it is not trusted on its own.
core::Result<SharedRenderFolder> render_of_job(const std::string& job, const slurm::JobFacts& facts) {
  std::string not_ours = "Job " + job + " is not a Kestrova render of yours: name the render's folder";
  // The prefix is the one submit_segments and submit_step give their jobs. Each refusal here has
  // the same text, whichever check failed.
  if (facts.user != platform::current_user_name() || !facts.name.starts_with("kestrova-")) return make_error(not_ours);
  auto folder = SharedRenderFolder::open(facts.comment);
  if (!folder) return make_error(not_ours);
  auto jobs = folder.value().jobs().all();
  // The folder must confirm the job: a comment that merely names a render folder is not enough.
  if (std::find(jobs.begin(), jobs.end(), job) == jobs.end()) return make_error(not_ours);
  return folder;
}

}  // namespace

core::Result<SharedRenderFolder> find_cluster_render(const std::string& folder_or_job, const slurm::Client& slurm) {
  fs::path path(folder_or_job);
  // Folders come first, so a folder called "815" is taken as a folder and not as a job number.
  if (platform::is_folder(path)) {
    if (auto render = SharedRenderFolder::open(path)) return render;
    std::vector<fs::path> renders;
    std::error_code error;
    // Not a render itself, so it may be a work folder that holds renders. If it cannot be listed,
    // the loop sees no entries and the answer is that there is no render in it.
    for (const auto& entry : fs::directory_iterator(path, error)) {
      if (entry.path().filename().string().starts_with(SharedRenderFolder::kFolderPrefix) &&
          SharedRenderFolder::open(entry.path())) {
        renders.push_back(entry.path());
      }
    }
    // A single render needs no choice; with several, the error lists their paths for the user to
    // name one.
    if (renders.size() == 1) return SharedRenderFolder::open(renders.front());
    if (renders.empty()) return make_error("No cluster render in " + path.string());
    std::string list;
    for (const auto& render : renders) list += "\n  " + render.string();
    return make_error("Several cluster renders in " + path.string() + "; name one:" + list);
  }
  // all_of is true for an empty text, hence the first test. Digits alone are accepted: "815_3",
  // one task of an array, is not taken as a job.
  if (!folder_or_job.empty() && std::all_of(folder_or_job.begin(), folder_or_job.end(), ::isdigit)) {
    auto facts = slurm.facts_of(folder_or_job);
    if (!facts) {
      return make_error("The queue does not know job " + folder_or_job + " (any more): name the render's folder");
    }
    return render_of_job(folder_or_job, *facts);
  }
  return make_error("No such folder or job: " + folder_or_job);
}

// Leaves the folder's files as they are and records no result, so a render without one shows as
// stopped once the queue has no active job of it.
core::Status cancel_cluster_render(const SharedRenderFolder& folder, const slurm::Client& slurm) {
  return slurm.cancel(folder.jobs().all());
}

// The segment counts from 0, the messages from 1. An error returned here is what keeps the
// assembly, which waits for success, from starting.
core::Status run_segment_task(const SharedRenderFolder& folder, std::uint32_t segment, const core::CancelFlag& cancel,
                              const std::function<void(const std::string&)>& say) {
  auto plan = folder.plan();
  if (!plan) return make_error("Cannot read the render's plan in " + folder.path().string());
  std::string name = "Segment " + std::to_string(segment + 1) + " of " + std::to_string(plan->segments);
  // Surplus tasks end here as successes, since a failure would hold back the assembly. An
  // uncounted plan cannot tell where the video ends, so the test needs the count.
  if (plan->counted && segment >= plan->segments) {
    say("Segment " + std::to_string(segment + 1) + " is past the video's end: nothing to do");
    return core::ok_status();
  }
  // The jobs may be requeued and so run a second time; a piece that is already there makes the
  // repeat harmless.
  for (const auto& piece : folder.finished()) {
    if (piece.index == segment) {
      say(name + " is already restored");
      return core::ok_status();
    }
  }
  render::RenderCallbacks callbacks{[](const core::RenderProgress&) {},
                                      [&say](const std::string& text) { say("Note: " + text); }, cancel};
  std::string error;
  for (std::uint32_t attempt = 1; attempt <= kSegmentAttempts; ++attempt) {
    auto started = std::chrono::steady_clock::now();
    auto restored = render_shared_segment(folder, segment, callbacks);
    if (restored) {
      // A failure left by an earlier run of this segment no longer holds.
      folder.clear_failure(segment);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      say(name + " restored in " + seconds_text(took.count()));
      return core::ok_status();
    }
    error = restored.error();
    say(name + ", attempt " + std::to_string(attempt) + " of " + std::to_string(kSegmentAttempts) + ": " + error);
    // A cancelled attempt is neither repeated nor recorded as a failure, so the segment simply
    // stays missing for the next submission.
    if (core::is_cancel_requested(cancel)) return make_error(error);
  }
  // Reached when the attempts are used up. If the record cannot be written, that is just said, and
  // the restore's own error is still returned.
  if (auto recorded = folder.record_failure(segment, {error, kSegmentAttempts}); !recorded) {
    say("Cannot record the failure in " + folder.path().string() + ": " + recorded.error());
  }
  return make_error(error);
}

core::Status run_extraction_task(const SharedRenderFolder& folder, const core::CancelFlag& cancel,
                                 const std::function<void(const std::string&)>& say) {
  render::RenderCallbacks callbacks{[](const core::RenderProgress&) {},
                                      [&say](const std::string& text) { say("Note: " + text); }, cancel};
  auto started = std::chrono::steady_clock::now();
  auto count = extract_shared_frames(folder, callbacks);
  // The failed result makes cluster_status report the render as failed even while the jobs that
  // depend on this one still sit in the queue.
  if (!count) {
    // Nothing can go on without the frames: the render has failed, and says why.
    if (!core::is_cancel_requested(cancel)) static_cast<void>(folder.record_result({false, "", count.error()}));
    return make_error(count.error());
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  say("Took " + std::to_string(count.value().total_frames) + " frames (" + std::to_string(count.value().segments) +
      " segments) in " + seconds_text(took.count()));
  return core::ok_status();
}

core::Result<std::string> run_assembly_task(const SharedRenderFolder& folder, const core::CancelFlag& cancel,
                                            const std::function<void(const std::string&)>& say) {
  render::RenderCallbacks callbacks{[](const core::RenderProgress&) {},
                                      [&say](const std::string& text) { say("Note: " + text); }, cancel};
  auto assembled = assemble_shared_render(folder, callbacks);
  // Checked before anything is recorded: a result would mark the render as failed though it was
  // merely interrupted.
  if (core::is_cancel_requested(cancel)) return assembled;  // cancelled: the next submission assembles
  auto recorded = folder.record_result(assembled ? SharedRenderResult{true, assembled.value(), ""}
                                                 : SharedRenderResult{false, "", assembled.error()});
  // The video may already be written at this point, but without a record cluster_status cannot
  // know it, so the task fails and the work is kept.
  if (!recorded) return make_error("Cannot record the outcome in " + folder.path().string() + ": " + recorded.error());
  if (assembled) {
    // Comes after the record, so that the work is not given up before the folder says where the
    // output is. A failed assembly keeps it for the next submission.
    folder.remove_work();
    say("Rendered " + assembled.value());
  }
  return assembled;
}

}  // namespace kestrova::cluster
