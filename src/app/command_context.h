#pragma once
// What a command handler may use.

#include "app/command_arguments.h"
#include "app/event_sink.h"
#include "app/preview_retention.h"
#include "app/render_activity.h"
#include "app/render_queue.h"
#include "app/render_workers.h"
#include "core/cancel_flag.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/child_reaper.h"

#include <functional>

namespace kestrova::app {

struct CommandContext {
  const core::CancelFlag& cancel_flag;  // the request to stop running renders
  EventSink& events;
  RenderWorkers& workers;
  platform::ChildReaper& helpers;
  RenderActivity* activity;    // told when whole-video renders start and end; may be null
  PreviewRetention& previews;  // told when a preview finishes or is no longer shown
  RenderQueue& queue;          // the render queue, and the rule of one whole-video render at a time
};

using CommandResponder = std::function<void(core::Result<core::Json>)>;
using CommandHandler = void (*)(CommandContext&, const ArgumentReader&, CommandResponder);

}  // namespace kestrova::app
