#include "cli/ipc_session.h"

#include "app/command_dispatcher.h"
#include "app/ipc_envelope.h"
#include "app/sleep_guard.h"

namespace kestrova::cli {
namespace {

using core::Json;

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

void IpcSession::write_line(const Json& message) {
  std::string text = core::to_json_text(message);
  text += '\n';
  std::lock_guard lock(write_mutex_);
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void IpcSession::emit(std::string_view event, const Json& payload) { write_line(app::event_envelope(event, payload)); }

void IpcSession::answer(const Json& id, core::Result<Json> reply) {
  write_line(app::answer_envelope(id, std::move(reply)));
}

int IpcSession::run(std::istream& in) {
  app::SleepGuard awake;
  app::CommandDispatcher dispatcher(*this, app::ProgramCommands::OnCallingThread, &awake);
  std::string line;
  while (std::getline(in, line)) {
    if (is_blank(line)) continue;
    auto parsed = app::parse_ipc_request(line);
    if (auto* unreadable = std::get_if<app::IpcRequestError>(&parsed)) {
      answer(unreadable->id, core::make_error(unreadable->text));
      continue;
    }
    const auto& request = std::get<app::IpcRequest>(parsed);
    app::dispatch_request(dispatcher, request,
                          [this, id = request.id](core::Result<Json> reply) { answer(id, std::move(reply)); });
  }
  // The end of input ends the session: the queue's rendering item stops keeping its finished
  // segments (the next session goes on from them); a running upscale_video render is waited for.
  dispatcher.close_queue();
  dispatcher.wait_idle();
  return 0;
}

}  // namespace kestrova::cli
