#include "lib/command_dispatcher.h"

#include <array>
#include <chrono>
#include <thread>

#include "lib/render_commands.h"
#include "lib/system_commands.h"
#include "platform/child_process.h"

namespace kestrova::lib {
namespace {

struct CommandEntry {
  std::string_view name;
  CommandHandler handler;
};

// Synchronous commands answer on the calling thread; the render commands hand their pipeline to a
// worker and answer from there.
constexpr std::array<CommandEntry, 6> kCommandTable{{
    {"get_system_capabilities", &get_system_capabilities},
    {"probe_video", &probe_video},
    {"render_preview", &render_preview},
    {"upscale_video", &upscale_video},
    {"cancel_render", &cancel_render},
    {"show_in_finder", &show_in_finder},
}};

}  // namespace

CommandDispatcher::CommandDispatcher(AppState& state, EventSink& events) : state_(state), events_(events) {}

CommandDispatcher::~CommandDispatcher() { workers_.wait_all(); }

Dispatch CommandDispatcher::dispatch(std::string_view command, const Json& arguments, Responder respond) {
  for (const auto& entry : kCommandTable) {
    if (entry.name != command) continue;
    CommandContext context{state_, events_, workers_, helpers_};
    ArgumentReader reader(command, arguments);
    entry.handler(context, reader, std::move(respond));
    return Dispatch::Handled;
  }
  return Dispatch::NotHandled;
}

void CommandDispatcher::wait_idle() { workers_.wait_all(); }

void CommandDispatcher::cancel_and_wait() {
  if (workers_.running() > 0) state_.cancel_flag->store(true, std::memory_order_relaxed);
  // A running ffmpeg does not look at the flag: ending the tools makes each render fail at once
  // and clean up after itself. Repeated, because a render may start its next tool meanwhile.
  while (workers_.running() > 0) {
    platform::kill_live_children();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  workers_.wait_all();
}

std::string unknown_command_text(std::string_view command) {
  return "Unknown command: " + std::string(command);
}

}  // namespace kestrova::lib
