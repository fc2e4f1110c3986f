/*
 * Turns request text into a request or an error that can still be answered, passes requests to the
 * dispatcher, and wraps replies and events as JSON.
 */
#include "app/ipc_envelope.h"

namespace kestrova::app {

std::variant<IpcRequest, IpcRequestError> parse_ipc_request(std::string_view text) {
  auto parsed = core::parse_message(text);
  if (!parsed) return IpcRequestError{nullptr, "Invalid request: " + parsed.error()};
  core::Json& message = parsed.value();
  // The id is taken before the shape is checked, so {"id":7} without a "cmd" is still answered
  // under 7.
  core::Json id = message.is_object() && message.contains("id") ? message["id"] : core::Json(nullptr);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return IpcRequestError{id, "Invalid request: expected an object with a string \"cmd\""};
  }
  IpcRequest request{id, message["cmd"].get<std::string>(), core::Json::object(), std::nullopt};
  // The kind of "args" is not checked here: an array is passed on, and ArgumentReader finds no
  // keys in it.
  if (auto arguments = message.find("args"); arguments != message.end()) request.arguments = std::move(*arguments);
  if (auto nonce = message.find("nonce"); nonce != message.end() && nonce->is_string()) {
    request.nonce = nonce->get<std::string>();
  }
  return request;
}

core::Json answer_envelope(const std::optional<core::Json>& id, Reply reply) {
  core::Json envelope = core::Json::object();
  // An empty optional leaves "id" out, while one holding JSON null writes "id":null.
  if (id) envelope["id"] = *id;
  if (reply) {
    envelope["ok"] = std::move(reply).value();
  } else {
    envelope["err"] = reply.error();
  }
  return envelope;
}

core::Json event_envelope(std::string_view event, const core::Json& payload) {
  core::Json envelope = core::Json::object();
  envelope["event"] = event;
  envelope["payload"] = payload;
  return envelope;
}

void dispatch_request(CommandDispatcher& dispatcher, const IpcRequest& request, Responder respond) {
  // The responder is passed as a copy, so it can still be called when the name is not handled.
  if (dispatcher.dispatch(request.command, request.arguments, respond) == Dispatch::NotHandled) {
    respond(core::make_error(unknown_command_text(request.command)));
  }
}

}  // namespace kestrova::app
