/*
 * Defines what a command handler receives, and the responder through which it answers, possibly
 * later and from another thread.
 */
#pragma once
// What a command handler may use.

#include "lib/app_state.h"
#include "lib/command_arguments.h"
#include "lib/event_sink.h"
#include "lib/json.h"
#include "lib/render_workers.h"
#include "lib/result.h"
#include "platform/child_reaper.h"

#include <functional>

namespace kestrova::lib {

// Holds references only; the dispatcher builds one on its stack for each call, so later work must
// not refer to the context itself.
struct CommandContext {
  AppState& state;
  EventSink& events;
  RenderWorkers& workers;
  platform::ChildReaper& helpers;
};

using CommandResponder = std::function<void(Result<Json>)>;
using CommandHandler = void (*)(CommandContext&, const ArgumentReader&, CommandResponder);

}  // namespace kestrova::lib
