/*
 * Receives script messages from the web view, checks who sent them and routes each to a facility
 * or the command dispatcher. on_message() wraps WebKit's reply handle in a shared PendingReply and
 * passes handle() a responder built on it. Whatever settles the invocation calls that responder,
 * which moves to the main thread, wraps the answer in an envelope and returns it to the page.
 * Refusals take the same path.
 */
#include "shell/ipc_bridge.h"

#include <memory>

#include "app/ipc_envelope.h"
#include "shell/bridge_script.h"
#include "shell/main_thread.h"

namespace kestrova::shell {
namespace {

using core::Json;

// A pending reply to one invocation: the reply handle and the script context to build its value in.
class PendingReply {
 public:
  // WebKit lends both the reply and the context for the length of the signal, so each gets its own
  // reference to last until a later answer.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::share(context)) {}
  // A copy would release the reply reference twice, so the object is shared through a shared_ptr
  // instead.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }

  // Main thread only.
  void send(app::Reply reply) {
    // The page pairs answers with its invocations itself: no id.
    Json envelope = app::answer_envelope(std::nullopt, std::move(reply));
    auto value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), core::to_json_text(envelope).c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

// Answers on the GTK thread, whichever thread the command settles on.
app::Responder responder_for(std::shared_ptr<PendingReply> pending) {
  return [pending = std::move(pending)](app::Reply reply) {
    // Holding the reply by shared_ptr keeps the posted closure copyable, as std::function demands,
    // without copying the reply itself.
    auto shared_reply = std::make_shared<app::Reply>(std::move(reply));
    run_on_main([pending, shared_reply] { pending->send(std::move(*shared_reply)); });
  };
}

}  // namespace

std::string refused_origin_text() { return "Refused: only Kestrova's own page may invoke commands"; }

IpcBridge::IpcBridge(WebKitWebView* view, app::CommandDispatcher& dispatcher, std::string nonce,
                     std::string page_origin)
    : view_(view), dispatcher_(dispatcher), nonce_(std::move(nonce)), page_origin_(std::move(page_origin)) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  // The handler receives `this`, and the connection is the last member declared, so it is
  // destroyed first and no message can arrive while the other members go away.
  message_signal_ = SignalConnection(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

void IpcBridge::add_facility(std::string name, ShellFacility facility) {
  // A second facility under the same name replaces the first. handle() looks here only for names
  // with the shell prefix.
  facilities_.insert_or_assign(std::move(name), std::move(facility));
}

gboolean IpcBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  app::Responder respond = responder_for(pending);
  if (!jsc_value_is_string(message)) {
    respond(core::make_error(refused_origin_text()));
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  std::string owned(text ? text : "");
  g_free(text);
  static_cast<IpcBridge*>(self)->handle(owned, std::move(respond));
  // TRUE tells WebKit that the message is being handled, although the answer may come long after
  // this returns.
  return TRUE;
}

bool IpcBridge::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return false;
  std::string_view current(uri);
  return current.starts_with(page_origin_) && current.size() > page_origin_.size() &&
         current[page_origin_.size()] == '/';
}

void IpcBridge::handle(const std::string& text, app::Responder respond) {
  auto parsed = app::parse_ipc_request(text);
  auto* invocation = std::get_if<app::IpcRequest>(&parsed);
  // Only the application's own page, with this launch's secret, may invoke anything.
  if (!invocation || invocation->nonce != nonce_ || !shows_own_page()) {
    // A malformed request, a wrong nonce and a foreign page all get the same text, so the sender
    // cannot tell which check failed.
    return respond(core::make_error(refused_origin_text()));
  }
  if (invocation->command.starts_with(kShellPrefix)) {
    auto facility = facilities_.find(invocation->command);
    if (facility == facilities_.end()) return respond(core::make_error(app::unknown_command_text(invocation->command)));
    // The arguments are passed by reference into `parsed`, which ends with this call; a facility
    // that answers later must copy what it needs from them.
    return facility->second(invocation->arguments, std::move(respond));
  }
  app::dispatch_request(dispatcher_, *invocation, std::move(respond));
}

}  // namespace kestrova::shell
