#pragma once
// The command table's front door, shared by every front end (window, `kestrova ipc`, CLI).
//
// A front end hands over a command name, its JSON argument object and a responder. Commands that
// answer at once do so before dispatch() returns, on the calling thread; render commands answer
// later, from their worker thread. Commands that wait for a program (ffprobe, the file manager's
// launcher) run where the front end asks: on the calling thread, answered in the order they came,
// or on a worker of their own, so that a front end whose thread must stay free (the window's GTK
// thread) never waits for a program. A front end that must answer on one particular thread
// marshals the answer there itself.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_context.h"
#include "app/event_sink.h"
#include "app/preview_retention.h"
#include "app/queue_store.h"
#include "app/render_activity.h"
#include "app/render_queue.h"
#include "app/render_request.h"
#include "app/render_workers.h"
#include "core/cancel_flag.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/child_reaper.h"

namespace kestrova::app {

using Reply = core::Result<core::Json>;
using Responder = std::function<void(Reply)>;

enum class Dispatch { Handled, NotHandled };

// Where the commands that wait for a program run.
enum class ProgramCommands {
  OnCallingThread,  // answered before dispatch() returns (`kestrova ipc` answers line by line)
  OnWorker,         // answered later from a worker thread; dispatch() returns at once
};

class CommandDispatcher {
 public:
  // `events` and `activity` (when given) must outlive the dispatcher. `previews` decides what
  // becomes of finished previews' clips; by default they are the caller's to keep. The render
  // queue is loaded from `queue_file` (paused when anything is left to render) and saved there; an
  // empty path keeps it in memory only.
  explicit CommandDispatcher(EventSink& events, ProgramCommands program_commands = ProgramCommands::OnCallingThread,
                             RenderActivity* activity = nullptr,
                             std::unique_ptr<PreviewRetention> previews = std::make_unique<KeepEveryPreview>(),
                             std::filesystem::path queue_file = default_queue_file());
  // Stops the render queue keeping its work, and waits for running commands to settle.
  ~CommandDispatcher();
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  // Compares the whole name, case-sensitively, with the command table. Unknown names are not
  // handled and `respond` is not called.
  Dispatch dispatch(std::string_view command, const core::Json& arguments, Responder respond);

  // `render_preview` and `upscale_video` for requests the front end has read itself (the
  // command line builds them from its options): the same work, answered the same way.
  void preview(PreviewRequest request, Responder respond);
  void render(RenderRequest request, Responder respond);

  // Blocks until every running command has settled (the render queue goes on).
  void wait_idle();

  // Stops the render queue's rendering item keeping its finished segments (it is saved as
  // stopped), and waits for the queue's thread to end.
  void close_queue();

  // Stops running commands at once (the application is closing): asks a running render and the
  // queue's to stop keeping their work, ends the tool each command runs, and waits for every one
  // of them to settle.
  void cancel_and_wait();

  // The request to stop running renders: set by `cancel_render`, cleared by each render command.
  const core::CancelFlag& cancel_flag() const { return cancel_flag_; }

 private:
  CommandContext handler_context();
  void run_on_program_worker(CommandHandler handler, std::string_view command, const core::Json& arguments,
                             Responder respond);

  core::CancelFlag cancel_flag_ = core::make_cancel_flag();  // shared with every running render
  EventSink& events_;
  ProgramCommands program_commands_;
  RenderActivity* activity_;
  platform::ChildReaper helpers_;
  std::unique_ptr<PreviewRetention> previews_;  // outlives the workers that report to it
  RenderQueue queue_;                           // outlives the render workers that tell it they ended
  RenderWorkers workers_;                       // render pipelines
  RenderWorkers program_workers_;               // commands that wait for a program, when they run off the caller
};

// The text with which front ends reject a command name that is not handled.
std::string unknown_command_text(std::string_view command);

}  // namespace kestrova::app
