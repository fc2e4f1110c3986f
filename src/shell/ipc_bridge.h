#pragma once
// Carries the page's invocations to the command table or to a shell facility, and their answers
// back to the page.
//
// The page posts {"nonce", "cmd", "args"} as JSON text on the "kestrova" script message channel.
// A message is accepted only when the window shows the application's own page and it carries the
// nonce that only the script injected into that page knows; a frame of any other origin cannot
// read it. Names that begin with "shell." go to the shell's own facilities and never reach the
// command table. Every answer is marshalled to the GTK thread before it touches WebKit, and is
// sent as JSON text {"ok": result} or {"err": "text"}, which the injected script turns into a
// resolved or rejected promise.

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/command_dispatcher.h"
#include "core/json.h"
#include "shell/gobject_ptr.h"

namespace kestrova::shell {

// A shell facility: answers through the responder, on any thread, exactly once.
using ShellFacility = std::function<void(const core::Json& arguments, app::Responder respond)>;

inline constexpr std::string_view kShellPrefix = "shell.";

class IpcBridge {
 public:
  // `dispatcher` must outlive the bridge. `page_origin` is "kestrova://app".
  IpcBridge(WebKitWebView* view, app::CommandDispatcher& dispatcher, std::string nonce, std::string page_origin);
  IpcBridge(const IpcBridge&) = delete;
  IpcBridge& operator=(const IpcBridge&) = delete;
  ~IpcBridge() = default;

  // `name` starts with "shell.".
  void add_facility(std::string name, ShellFacility facility);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(const std::string& text, app::Responder respond);
  bool shows_own_page() const;

  WebKitWebView* view_;  // owned by the window
  app::CommandDispatcher& dispatcher_;
  std::string nonce_;
  std::string page_origin_;
  std::map<std::string, ShellFacility, std::less<>> facilities_;
  SignalConnection message_signal_;
};

// The text with which a message from a page other than the application's own is refused.
std::string refused_origin_text();

}  // namespace kestrova::shell
