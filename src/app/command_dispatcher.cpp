#include "app/command_dispatcher.h"

#include <array>
#include <chrono>
#include <optional>
#include <thread>

#include "app/queue_commands.h"
#include "app/render_commands.h"
#include "app/system_commands.h"
#include "platform/child_process.h"

namespace kestrova::app {
namespace {

// How a command runs.
enum class Runs {
  AtOnce,           // answers on the calling thread before returning
  WaitsForProgram,  // answers before returning too, but may wait for a child process first
  OnRenderWorker,   // hands its pipeline to a render worker and answers from there
};

struct CommandEntry {
  std::string_view name;
  CommandHandler handler;
  Runs runs;
};

constexpr std::array<CommandEntry, 18> kCommandTable{{
    {"get_system_capabilities", &get_system_capabilities, Runs::WaitsForProgram},  // sysctl on macOS
    {"probe_video", &probe_video, Runs::WaitsForProgram},                          // ffprobe
    {"render_preview", &render_preview, Runs::OnRenderWorker},
    {"upscale_video", &upscale_video, Runs::OnRenderWorker},
    {"measure_render_speed", &measure_render_speed, Runs::WaitsForProgram},  // the AI runner, for seconds
    {"cancel_render", &cancel_render, Runs::AtOnce},
    {"stop_render", &stop_render, Runs::AtOnce},
    {"show_in_finder", &show_in_finder, Runs::WaitsForProgram},  // the file manager's launcher
    {"discard_preview", &discard_preview, Runs::AtOnce},
    {"queue_add", &queue_add, Runs::AtOnce},
    {"queue_list", &queue_list, Runs::AtOnce},
    {"queue_update", &queue_update, Runs::AtOnce},
    {"queue_move", &queue_move, Runs::AtOnce},
    {"queue_remove", &queue_remove, Runs::AtOnce},
    {"queue_pause", &queue_pause, Runs::AtOnce},
    {"queue_resume", &queue_resume, Runs::AtOnce},
    {"queue_retry", &queue_retry, Runs::AtOnce},
    {"queue_clear_finished", &queue_clear_finished, Runs::AtOnce},
}};

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : kCommandTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

CommandDispatcher::CommandDispatcher(EventSink& events, ProgramCommands program_commands, RenderActivity* activity,
                                     std::unique_ptr<PreviewRetention> previews, std::filesystem::path queue_file)
    : events_(events),
      program_commands_(program_commands),
      activity_(activity),
      previews_(std::move(previews)),
      queue_(events, activity, QueueStore(std::move(queue_file))) {}

CommandDispatcher::~CommandDispatcher() {
  close_queue();
  wait_idle();
}

void CommandDispatcher::close_queue() { queue_.close(); }

Dispatch CommandDispatcher::dispatch(std::string_view command, const core::Json& arguments, Responder respond) {
  const CommandEntry* entry = find_command(command);
  if (!entry) return Dispatch::NotHandled;
  if (entry->runs == Runs::WaitsForProgram && program_commands_ == ProgramCommands::OnWorker) {
    run_on_program_worker(entry->handler, command, arguments, std::move(respond));
    return Dispatch::Handled;
  }
  CommandContext context = handler_context();
  entry->handler(context, ArgumentReader(command, arguments), std::move(respond));
  return Dispatch::Handled;
}

CommandContext CommandDispatcher::handler_context() {
  return {cancel_flag_, events_, workers_, helpers_, activity_, *previews_, queue_};
}

void CommandDispatcher::preview(PreviewRequest request, Responder respond) {
  CommandContext context = handler_context();
  start_preview(context, std::move(request), std::move(respond));
}

void CommandDispatcher::render(RenderRequest request, Responder respond) {
  CommandContext context = handler_context();
  start_whole_render(context, std::move(request), std::move(respond));
}

void CommandDispatcher::run_on_program_worker(CommandHandler handler, std::string_view command,
                                              const core::Json& arguments, Responder respond) {
  // The worker keeps its own copy of the arguments; the handler answers before it returns.
  auto job = [this, handler, name = std::string(command), arguments]() -> Reply {
    CommandContext context = handler_context();
    std::optional<Reply> reply;
    handler(context, ArgumentReader(name, arguments), [&reply](Reply answer) { reply.emplace(std::move(answer)); });
    return reply ? std::move(*reply) : core::make_error(name + " gave no answer");
  };
  program_workers_.submit(std::move(job), std::move(respond));
}

void CommandDispatcher::wait_idle() {
  program_workers_.wait_all();
  workers_.wait_all();
}

void CommandDispatcher::cancel_and_wait() {
  // The application is closing on purpose: finished segments are kept for the next run.
  if (workers_.running() > 0) core::request_stop(cancel_flag_, core::StopRequest::KeepWork);
  queue_.stop_for_exit();
  // A running ffmpeg or ffprobe does not look at the flag: ending the tools makes each command
  // fail at once, and a render clean up after itself. Repeated, because a render may start its
  // next tool meanwhile.
  while (workers_.running() + program_workers_.running() > 0 || queue_.rendering()) {
    platform::kill_live_children();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close_queue();
  wait_idle();
}

std::string unknown_command_text(std::string_view command) { return "Unknown command: " + std::string(command); }

}  // namespace kestrova::app
