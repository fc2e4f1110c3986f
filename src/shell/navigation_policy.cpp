/*
 * Decides where each navigation of the web view goes and carries that out. WebKit's decide-policy
 * signal reaches on_decide(), which reads the target from the action and passes it to route().
 * That asks choose_navigation() and then uses or ignores the decision, after opening the system's
 * handler where the choice calls for it.
 */
#include "shell/navigation_policy.h"

#include <array>

namespace kestrova::shell {
namespace {

constexpr std::array<std::string_view, 4> kExternalSchemes{"http://", "https://", "mailto:", "tel:"};

bool is_on_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

void open_externally(WebKitWebView* view, const char* uri) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  // A view that is not in a window has no root; the handler is then launched without a parent.
  auto launcher = root ? GTK_WINDOW(root) : nullptr;
  gtk_show_uri(launcher, uri, GDK_CURRENT_TIME);
}

}  // namespace

NavigationChoice choose_navigation(std::string_view uri, std::string_view own_origin) {
  if (is_on_origin(uri, own_origin)) return NavigationChoice::Allow;
  for (auto scheme : kExternalSchemes) {
    // The target must be longer than the scheme, so a bare "mailto:" is ignored.
    if (uri.size() > scheme.size() && uri.substr(0, scheme.size()) == scheme) return NavigationChoice::OpenExternally;
  }
  return NavigationChoice::Ignore;
}

NavigationPolicy::NavigationPolicy(WebKitWebView* view, std::string own_origin)
    : own_origin_(std::move(own_origin)),
      decide_signal_(view, "decide-policy", G_CALLBACK(on_decide), this),
      create_signal_(view, "create", G_CALLBACK(on_create), this) {}

void NavigationPolicy::route(WebKitWebView* view, WebKitPolicyDecision* decision, const char* uri, bool new_window) {
  // A null target becomes empty text, which matches no external scheme, so open_externally() is
  // never handed null.
  NavigationChoice choice = choose_navigation(uri ? uri : "", own_origin_);
  // A new window is never opened, not even for the application's own page.
  if (choice == NavigationChoice::Allow && !new_window) {
    webkit_policy_decision_use(decision);
    return;
  }
  if (choice == NavigationChoice::OpenExternally) open_externally(view, uri);
  // Also reached after an external open, so that the view itself stays on its page.
  webkit_policy_decision_ignore(decision);
}

gboolean NavigationPolicy::on_decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  // Must come before the cast below, which holds only for the navigation and new-window types.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<NavigationPolicy*>(self)->route(view, decision, uri,
                                              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  // TRUE tells WebKit that route() has settled the decision, so its default handler does not run.
  return TRUE;
}

GtkWidget* NavigationPolicy::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // window.open() opens nothing; links reach decide-policy as new-window actions
}

}  // namespace kestrova::shell
