#pragma once
// The envelopes in which every front end carries commands, answers and events: a request
// {"id":…, "cmd":"name", "args":{…}} (the window adds its "nonce"), an answer {"id":…, "ok":result}
// or {"id":…, "err":"text"}, and an event {"event":"name", "payload":{…}}.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/command_dispatcher.h"
#include "core/json.h"

namespace kestrova::app {

struct IpcRequest {
  core::Json id;  // null when the request names none
  std::string command;
  core::Json arguments;              // {} when the request has none
  std::optional<std::string> nonce;  // the window page's per-launch secret, when it sends one
};

// A request that cannot be read, with the id to answer it under (null when there is none).
struct IpcRequestError {
  core::Json id;
  std::string text;
};

// Reads one request strictly (the message reader's depth limit included). Errors:
// "Invalid request: <what the reader found>" for text that is not JSON, and
// "Invalid request: expected an object with a string \"cmd\"" for JSON of another shape.
std::variant<IpcRequest, IpcRequestError> parse_ipc_request(std::string_view text);

// {"id":…, "ok":…} or {"id":…, "err":"…"}; without an id, just {"ok":…} or {"err":…}.
core::Json answer_envelope(const std::optional<core::Json>& id, Reply reply);

// {"event":"name", "payload":{…}}.
core::Json event_envelope(std::string_view event, const core::Json& payload);

// Hands the request to the command table; a name the table does not know is answered with
// "Unknown command: NAME".
void dispatch_request(CommandDispatcher& dispatcher, const IpcRequest& request, Responder respond);

}  // namespace kestrova::app
