#pragma once
// The web view never leaves the application's own page: navigations to its own origin go ahead,
// links to web and mail addresses open in the system's handler, everything else is ignored.

#include <string>
#include <string_view>

#include <webkit/webkit.h>

#include "shell/gobject_ptr.h"

namespace kestrova::shell {

enum class NavigationChoice { Allow, OpenExternally, Ignore };

// `uri` is the navigation's target, `own_origin` "kestrova://app".
NavigationChoice choose_navigation(std::string_view uri, std::string_view own_origin);

class NavigationPolicy {
 public:
  NavigationPolicy(WebKitWebView* view, std::string own_origin);
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

 private:
  static gboolean on_decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  void route(WebKitWebView* view, WebKitPolicyDecision* decision, const char* uri, bool new_window);

  std::string own_origin_;
  SignalConnection decide_signal_;
  SignalConnection create_signal_;
};

}  // namespace kestrova::shell
