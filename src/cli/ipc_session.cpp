#include "cli/ipc_session.h"

#include "lib/app_state.h"
#include "lib/command_dispatcher.h"

namespace kestrova::cli {
namespace {

using lib::Json;

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

void IpcSession::write_line(const Json& message) {
  std::string text = lib::to_json_text(message);
  text += '\n';
  std::lock_guard lock(write_mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void IpcSession::emit(std::string_view event, const Json& payload) {
  Json message = Json::object();
  message["event"] = event;
  message["payload"] = payload;
  write_line(message);
}

void IpcSession::answer(const Json& id, lib::Result<Json> reply) {
  Json message = Json::object();
  message["id"] = id;
  if (reply) {
    message["ok"] = std::move(reply).value();
  } else {
    message["err"] = reply.error();
  }
  write_line(message);
}

int IpcSession::run(std::istream& in) {
  lib::AppState state;
  lib::CommandDispatcher dispatcher(state, *this);
  std::string line;
  while (std::getline(in, line)) {
    if (is_blank(line)) continue;
    auto parsed = lib::parse_message(line);
    if (!parsed) {
      answer(nullptr, lib::make_error("Invalid request: " + parsed.error()));
      continue;
    }
    const Json& request = parsed.value();
    Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      answer(id, lib::make_error("Invalid request: expected an object with a string \"cmd\""));
      continue;
    }
    std::string command = request["cmd"].get<std::string>();
    static const Json kNoArguments = Json::object();
    const Json& arguments = request.contains("args") ? request["args"] : kNoArguments;
    auto handled = dispatcher.dispatch(command, arguments,
                                       [this, id](lib::Result<Json> reply) { answer(id, std::move(reply)); });
    if (handled == lib::Dispatch::NotHandled) answer(id, lib::make_error(lib::unknown_command_text(command)));
  }
  dispatcher.wait_idle();
  return 0;
}

}  // namespace kestrova::cli
