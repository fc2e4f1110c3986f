#pragma once
// The command table's front door, shared by every front end (window, `kestrova ipc`, CLI).
//
// A front end hands over a command name, its JSON argument object and a responder. Synchronous
// commands answer before dispatch() returns, on the calling thread; render commands answer later,
// from their worker thread, so a front end that must answer on one particular thread marshals the
// answer there itself.

#include <functional>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "lib/event_sink.h"
#include "lib/json.h"
#include "lib/render_workers.h"
#include "lib/result.h"
#include "platform/child_reaper.h"

namespace kestrova::lib {

using Reply = Result<Json>;
using Responder = std::function<void(Reply)>;

enum class Dispatch { Handled, NotHandled };

class CommandDispatcher {
 public:
  // `state` and `events` must outlive the dispatcher.
  CommandDispatcher(AppState& state, EventSink& events);
  // Waits for running renders to settle.
  ~CommandDispatcher();
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  // Compares the whole name, case-sensitively, with the command table. Unknown names are not
  // handled and `respond` is not called.
  Dispatch dispatch(std::string_view command, const Json& arguments, Responder respond);

  // Blocks until every running render has settled.
  void wait_idle();

  // Stops running renders at once (the application is closing): asks them to stop, ends the tool
  // each one runs, and waits for them to settle.
  void cancel_and_wait();

 private:
  AppState& state_;
  EventSink& events_;
  platform::ChildReaper helpers_;
  RenderWorkers workers_;
};

// The text with which front ends reject a command name that is not handled.
std::string unknown_command_text(std::string_view command);

}  // namespace kestrova::lib
