#pragma once
// The window's one web view: its own web context with the page scheme, persistent storage in the
// user's data folder, no proxy (nothing here goes to the network), and automation when asked for.

#include <webkit/webkit.h>

#include <string>

#include "shell/gobject_ptr.h"

namespace kestrova::shell {

struct WebViewOptions {
  bool automation = false;    // let WebKit's WebDriver drive this view
  std::string bridge_script;  // injected into the page before its own scripts
};

GObjectPtr<WebKitWebView> create_web_view(const WebViewOptions& options);

// Where the page's local storage and other web data live: $XDG_DATA_HOME/kestrova.
std::string web_data_directory();

}  // namespace kestrova::shell
