/*
 * Turns the arguments into either the exit status of a subcommand that has run or a request to
 * open the window. The `add_*` functions register subcommands with CLI11 and bind their options to
 * one shared `Choices`; nothing runs while parsing. Once `app.parse` has filled that object,
 * `run_command_line` dispatches on the subcommand named. Commands that need no render settings
 * return first; then the plain flags are folded into `RenderChoices`, which `render` and `preview`
 * use. With no subcommand, the window request is the result.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/clean_command.h"
#include "cli/cluster_command.h"
#include "cli/ipc_session.h"
#include "cli/probe_command.h"
#include "cli/render_command.h"
#include "media/presets.h"
#include "platform/os_error.h"

namespace kestrova::cli {
namespace {

// Stands in for CLI11's own error codes, so a script sees one status for every mistake in the
// arguments.
constexpr int kUsageError = 2;
// Used here only when the output folder cannot be made; the commands choose their own statuses.
constexpr int kFailed = 1;

// CLI11 keeps references to these fields and writes through them during the parse, so the object
// must stay in place from the first `add_*` call until `app.parse` returns.
struct Choices {
  WindowRequest window;
  std::string probe_path;
  std::vector<std::string> render_files;
  std::string preview_file;
  RenderChoices render;
  // Two flags give three states: on, off, or neither, which leaves `render.deinterlace` as
  // `RenderChoices` set it up.
  bool deinterlace_on = false;
  bool deinterlace_off = false;
  bool no_ivtc = false;
  bool no_resume = false;
  bool no_reuse = false;
  ClusterChoices cluster;
  std::string cluster_target;  // status / cancel: a render folder or job id
  bool status_json = false;
  std::string task_folder;  // the cluster jobs' own commands
  std::string task_segments;
  // Empty when --task is absent, so that a missing number stays distinct from task 0.
  std::optional<unsigned> task_number;
};

// An --output ending in "/" names a folder; one that does not exist yet is made, as someone who
// names a new folder expects. Says why and answers false when it cannot be made.
bool make_output_folder(const std::string& output) {
  // Only a trailing slash asks for a folder: "out/new/" is created, while "out/new" and an empty
  // output pass through untouched.
  if (!output.ends_with('/') || std::filesystem::is_directory(output)) return true;
  std::error_code error;
  // Makes missing parents too. The overload with an error code reports a failure through `error`
  // instead of throwing, so the reason can be printed below.
  std::filesystem::create_directories(output, error);
  if (!error) return true;
  std::fprintf(stderr, "kestrova: cannot make the output folder %s: %s\n", output.c_str(),
               platform::os_error_text(error.value()).c_str());
  return false;
}

// Read from the preset table, so a preset added there is accepted by --preset at once; the
// option's help text names the presets by hand and has to be kept in step.
std::vector<std::string> preset_ids() {
  std::vector<std::string> ids;
  for (const auto& preset : media::kPresets) ids.emplace_back(preset.id);
  return ids;
}

// Supplies the accepted values of --fps in the same way, from the smoothing target table.
std::vector<std::string> smoothing_target_ids() {
  std::vector<std::string> ids;
  for (const auto& target : media::kSmoothingTargets) ids.emplace_back(target.id);
  return ids;
}

// The options `render` and `preview` share.
void add_render_options(CLI::App& command, Choices& all) {
  // Both commands bind to the same fields. They cannot disturb each other, because one run takes
  // at most one subcommand.
  RenderChoices& choices = all.render;
  command.add_option("--preset", choices.preset, "vhs (default), lowres, anime or fps60 (motion smoothing)")
      ->check(CLI::IsMember(preset_ids()));
  // Any other number, such as 3, fails the parse and ends with the usage status before a command
  // starts.
  command.add_option("--scale", choices.scale, "Enlargement: 2 (default) or 4")->check(CLI::IsMember({2u, 4u}));
  command.add_option("--fps", choices.fps, "Motion smoothing target: 60 (default), 2x or 120")
      ->check(CLI::IsMember(smoothing_target_ids()));
  auto* on = command.add_flag("--deinterlace", all.deinterlace_on, "Deinterlace the source (the default for vhs only)");
  auto* off = command.add_flag("--no-deinterlace", all.deinterlace_off, "Don't deinterlace the source");
  // Giving both is a parse error, so at most one of the two is set when they are folded into the
  // render choices.
  on->excludes(off);
  // Stored as a negative and turned into `render.ivtc` after the parse, as are --no-reuse and
  // --no-resume for their own fields.
  command.add_flag("--no-ivtc", all.no_ivtc,
                   "Deinterlace film on tape frame by frame too, instead of giving it back its own 23.976 frames");
  command.add_flag("--no-reuse", all.no_reuse,
                   "Restore every frame, also those that hold the picture of the frame before (for comparisons)");
  command.add_flag("--json", choices.json, "Print progress events and results as JSON lines");
}

void add_render(CLI::App& app, Choices& choices) {
  auto* render = app.add_subcommand("render", "Restore whole videos, one after another, with live progress");
  // Takes one or more paths; `required` makes an empty list a usage error, so the render functions
  // get at least one file.
  render->add_option("FILE", choices.render_files, "The videos to restore")->required();
  add_render_options(*render, choices);
  render->add_flag("--no-resume", choices.no_resume,
                   "Start afresh instead of going on from an interrupted render of the same video and settings");
  // The check turns 0 and negative numbers away, so a given segment length is at least one frame.
  render
      ->add_option("--segment-frames", choices.render.segment_frames,
                   "Frames per segment (default: chosen so that one segment's frames stay near 256 MB)")
      ->check(CLI::PositiveNumber);
  render->add_option("--output", choices.render.output,
                     "Export folder (one ending in / is made if missing), or for one video the output file; default: "
                     "beside each source");
  // The string stays empty when the option is absent, and `run_command_line` takes that as a local
  // render. A further kind of cluster has to be added to this list to be accepted.
  render->add_option("--cluster", choices.cluster.cluster, "Render on a cluster whose machines share a folder: slurm")
      ->check(CLI::IsMember({"slurm"}));
  auto* partition = render->add_option("--partition", choices.cluster.partition, "The cluster's partition");
  auto* work_dir = render->add_option(
      "--work-dir", choices.cluster.work_dir,
      "Folder every node shares, for the render's pieces (default: .kestrova-cluster beside the output)");
  auto* detach = render->add_flag("--detach", choices.cluster.detach,
                                  "Print the job ids and return instead of following the render");
  // Without --cluster these three would have no effect, so `--partition gpu` alone is refused as a
  // usage error rather than silently ignored.
  for (auto* option : {partition, work_dir, detach}) option->needs("--cluster");
  // The exit statuses and signal behaviour described here are written by hand, so a change to
  // `kUsageError`, `kFailed` or the render commands' results belongs here as well.
  render->footer(
      "Output names say how a file was made: NAME_kestrova_vhs_2x.mp4, NAME_kestrova_60fps.mp4.\n"
      "Ctrl-C (or SIGTERM, SIGHUP, SIGQUIT) stops the running video and keeps its finished segments\n"
      "(a second Ctrl-C stops at once); running the same command again goes on from there, as it\n"
      "does after a crash, a reboot or a full disk. --no-resume starts afresh; `kestrova clean`\n"
      "removes what stopped renders keep.\n"
      "With --cluster slurm the segments are restored by a job array, one task per segment, and an\n"
      "assembly job joins them; Ctrl-C or `kestrova cancel` cancels the jobs and keeps the finished\n"
      "segments, and rendering again submits only the missing ones.\n"
      "Exit status: 0 all rendered, 1 any failed, 2 usage error (or two videos that would write one\n"
      "output), 128 + the signal's number after a stop (130 after Ctrl-C).");
}

// `status` and `cancel` share one target field, and the three job commands share one folder field;
// this works because a single run names only one of them.
void add_cluster_commands(CLI::App& app, Choices& choices) {
  auto* status = app.add_subcommand("status", "Show how far a cluster render got");
  status->add_option("FOLDER_OR_JOB", choices.cluster_target, "The render's work folder, or one of its job ids")
      ->required();
  status->add_flag("--json", choices.status_json, "Print the status as one JSON object");
  auto* cancel = app.add_subcommand("cancel", "Cancel a cluster render's jobs, keeping its finished segments");
  cancel->add_option("FOLDER_OR_JOB", choices.cluster_target, "The render's work folder, or one of its job ids")
      ->required();

  // What the cluster's jobs run; not for people.
  auto* segment = app.add_subcommand("cluster-segment", "")->group("");
  segment->add_option("FOLDER", choices.task_folder)->required();
  segment->add_option("--segments", choices.task_segments)->required();
  segment->add_option("--task", choices.task_number, "default: SLURM_ARRAY_TASK_ID");
  auto* extract = app.add_subcommand("cluster-extract", "")->group("");
  extract->add_option("FOLDER", choices.task_folder)->required();
  auto* assemble = app.add_subcommand("cluster-assemble", "")->group("");
  assemble->add_option("FOLDER", choices.task_folder)->required();
}

void add_preview(CLI::App& app, Choices& choices) {
  auto* preview = app.add_subcommand("preview", "Render the three-second before/after pair from a start time");
  preview->add_option("FILE", choices.preview_file, "The video to preview")->required();
  // 0 is allowed and means the start of the video; a negative time fails the parse.
  preview->add_option("--at", choices.render.at, "Start of the three seconds, in seconds (default 0)")
      ->check(CLI::NonNegativeNumber);
  add_render_options(*preview, choices);
}

void add_probe(CLI::App& app, Choices& choices) {
  auto* probe = app.add_subcommand("probe", "Print a video's facts (size, duration, frame rate, codec) as JSON");
  probe->add_option("FILE", choices.probe_path, "The video to examine")->required();
}

void add_clean(CLI::App& app) {
  app.add_subcommand("clean",
                     "Remove the finished segments that stopped renders keep for going on, and what stopped runs "
                     "left in the temporary folder");
}

// Has no options of its own, since its requests arrive on standard input.
void add_ipc(CLI::App& app) {
  app.add_subcommand("ipc",
                     "Answer commands as JSON lines on standard input and output:\n"
                     "  request {\"id\":N,\"cmd\":\"name\",\"args\":{...}}\n"
                     "  answer  {\"id\":N,\"ok\":RESULT} or {\"id\":N,\"err\":\"TEXT\"}\n"
                     "  event   {\"event\":\"render-progress\",\"payload\":{...}}\n"
                     "Commands: get_system_capabilities, probe_video, render_preview, upscale_video,\n"
                     "measure_render_speed, cancel_render (discards the work), stop_render (keeps finished\n"
                     "segments), show_in_finder; the render queue's queue_add, queue_list, queue_update,\n"
                     "queue_move, queue_remove, queue_pause, queue_resume, queue_retry, queue_clear_finished\n"
                     "(event queue-changed). The saved queue is loaded paused.");
}

}  // namespace

CommandLineOutcome run_command_line(int argc, char** argv) {
  CLI::App app(
      "Kestrova restores and upscales video with AI, privately on your own machine.\n"
      "Without a command it opens the window (and the VIDEO, when given). Videos dropped on the window\n"
      "together, or added with Add to Queue (Ctrl+Shift+Enter), render one after another in its\n"
      "render queue, kept in $XDG_DATA_HOME/kestrova/queue.json (~/.local/share/kestrova/queue.json).",
      "kestrova");
  app.set_version_flag("--version", "kestrova " KESTROVA_VERSION);
  Choices choices;
  // Belongs to the program itself, not to a subcommand. CLI11 matches subcommand names first, so a
  // video called `clean` has to be given as `./clean`.
  app.add_option("VIDEO", choices.window.video_path, "A video to open in the window");
  app.add_flag("--automation", choices.window.automation, "Let WebKit's WebDriver drive the window (for tests)");
  add_probe(app, choices);
  add_ipc(app);
  add_render(app, choices);
  add_preview(app, choices);
  add_cluster_commands(app, choices);
  add_clean(app);
  // None is allowed, as that opens the window; the upper limit of one is what lets the subcommands
  // share fields in `Choices`.
  app.require_subcommand(0, 1);

  // Help and version requests arrive as exceptions derived from `ParseError`, so their handlers
  // must come first; otherwise `--help` would end with the usage status. For these two, `app.exit`
  // prints the text and returns 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    // Called for the message it prints; its return value, which differs by kind of error, is
    // dropped in favour of the single usage status.
    app.exit(error);
    return kUsageError;
  }

  if (app.got_subcommand("probe")) return run_probe(choices.probe_path);
  // Blocks until standard input ends. Answers and events go to standard output, so nothing else
  // may print there during a session.
  if (app.got_subcommand("ipc")) return IpcSession(stdout).run(std::cin);
  if (app.got_subcommand("clean")) return run_clean();
  if (app.got_subcommand("status")) return run_cluster_status(choices.cluster_target, choices.status_json);
  if (app.got_subcommand("cancel")) return run_cluster_cancel(choices.cluster_target);
  if (app.got_subcommand("cluster-segment")) {
    return run_cluster_segment(choices.task_folder, choices.task_segments, choices.task_number);
  }
  if (app.got_subcommand("cluster-extract")) return run_cluster_extraction(choices.task_folder);
  if (app.got_subcommand("cluster-assemble")) return run_cluster_assembly(choices.task_folder);
  // From here on the settings matter only to `render` and `preview`. With neither flag given, the
  // field keeps its initial value instead of being forced to false.
  if (choices.deinterlace_on) choices.render.deinterlace = true;
  if (choices.deinterlace_off) choices.render.deinterlace = false;
  if (choices.no_ivtc) choices.render.ivtc = false;
  // Assigned in either case, unlike the lines above, so the default in `RenderChoices` has no
  // effect on these commands.
  choices.render.reuse_held_pictures = !choices.no_reuse;
  if (app.got_subcommand("render")) {
    choices.render.resume = !choices.no_resume;
    // Several videos cannot share one output file. With two videos, "out.mp4" is refused unless it
    // is an existing folder, while "out/" passes even if missing, because the next step makes it.
    // Checking first means a refused command creates no folder.
    if (choices.render_files.size() > 1 && !choices.render.output.empty() &&
        !std::filesystem::is_directory(choices.render.output) && !choices.render.output.ends_with('/')) {
      std::fprintf(stderr, "kestrova: --output must be a folder when rendering several videos\n");
      return kUsageError;
    }
    // Done before either kind of render, so both find the folder in place and no job is submitted
    // when it cannot be made.
    if (!make_output_folder(choices.render.output)) return kFailed;
    if (!choices.cluster.cluster.empty())
      return run_cluster_render(choices.render_files, choices.render, choices.cluster);
    return run_render(choices.render_files, choices.render);
  }
  if (app.got_subcommand("preview")) return run_preview(choices.preview_file, choices.render);
  // Becomes the `WindowRequest` alternative of the outcome, where every return above, an int,
  // becomes the exit status.
  return choices.window;
}

}  // namespace kestrova::cli
