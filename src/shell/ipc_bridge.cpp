#include "shell/ipc_bridge.h"

#include <memory>

#include "shell/bridge_script.h"
#include "shell/main_thread.h"

namespace kestrova::shell {
namespace {

using lib::Json;

// A pending reply to one invocation: the reply handle and the script context to build its value in.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::share(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }

  // Main thread only.
  void send(lib::Reply reply) {
    Json envelope = Json::object();
    if (reply) {
      envelope["ok"] = std::move(reply).value();
    } else {
      envelope["err"] = reply.error();
    }
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), lib::to_json_text(envelope).c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

// Answers on the GTK thread, whichever thread the command settles on.
lib::Responder responder_for(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](lib::Reply reply) {
    auto shared_reply = std::make_shared<lib::Reply>(std::move(reply));
    run_on_main([pending, shared_reply] { pending->send(std::move(*shared_reply)); });
  };
}

struct Invocation {
  std::string nonce;
  std::string command;
  Json arguments;
};

std::optional<Invocation> parse_invocation(const std::string& text) {
  auto parsed = lib::parse_message(text);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  Json& message = parsed.value();
  auto nonce = message.find("nonce");
  auto command = message.find("cmd");
  if (nonce == message.end() || !nonce->is_string() || command == message.end() || !command->is_string()) {
    return std::nullopt;
  }
  auto arguments = message.find("args");
  return Invocation{nonce->get<std::string>(), command->get<std::string>(),
                    arguments == message.end() ? Json::object() : std::move(*arguments)};
}

}  // namespace

std::string refused_origin_text() {
  return "Refused: only Kestrova's own page may invoke commands";
}

IpcBridge::IpcBridge(WebKitWebView* view, lib::CommandDispatcher& dispatcher, std::string nonce,
                     std::string page_origin)
    : view_(view), dispatcher_(dispatcher), nonce_(std::move(nonce)), page_origin_(std::move(page_origin)) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  message_signal_ = SignalConnection(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

void IpcBridge::add_facility(std::string name, ShellFacility facility) {
  facilities_.insert_or_assign(std::move(name), std::move(facility));
}

gboolean IpcBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  lib::Responder respond = responder_for(pending);
  if (!jsc_value_is_string(message)) {
    respond(lib::make_error(refused_origin_text()));
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  std::string owned(text ? text : "");
  g_free(text);
  static_cast<IpcBridge*>(self)->handle(owned, std::move(respond));
  return TRUE;
}

bool IpcBridge::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return false;
  std::string_view current(uri);
  return current.starts_with(page_origin_) && current.size() > page_origin_.size() &&
         current[page_origin_.size()] == '/';
}

void IpcBridge::handle(const std::string& text, lib::Responder respond) {
  auto invocation = parse_invocation(text);
  if (!invocation || invocation->nonce != nonce_ || !shows_own_page()) {
    return respond(lib::make_error(refused_origin_text()));
  }
  if (invocation->command.starts_with(kShellPrefix)) {
    auto facility = facilities_.find(invocation->command);
    if (facility == facilities_.end()) return respond(lib::make_error(lib::unknown_command_text(invocation->command)));
    return facility->second(invocation->arguments, std::move(respond));
  }
  auto handled = dispatcher_.dispatch(invocation->command, invocation->arguments, respond);
  if (handled == lib::Dispatch::NotHandled) respond(lib::make_error(lib::unknown_command_text(invocation->command)));
}

}  // namespace kestrova::shell
