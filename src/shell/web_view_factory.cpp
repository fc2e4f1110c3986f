/*
 * Assembles the web view that shows the application's page. create_web_view() prepares a context
 * with the page scheme, a network session, a content manager holding the bridge script, settings
 * and an autoplay policy, then hands them all to the view as it is constructed. With automation
 * on, it also lets a driver take control of that same view.
 */
#include "shell/web_view_factory.h"

#include "shell/page_scheme.h"

namespace kestrova::shell {
namespace {

constexpr const char* kDataFolderName = "kestrova";
// GdkRGBA channels run from 0 to 1, so the byte 0x09 becomes 9 / 255, about 0.035.
constexpr GdkRGBA kShellBackground{0x09 / 255.0f, 0x09 / 255.0f, 0x0b / 255.0f, 1.0f};  // the page's --bg-shell

std::string web_cache_directory() {
  // The argument list must end in nullptr, and the returned text belongs to the caller, hence the
  // copy and g_free().
  char* path = g_build_filename(g_get_user_cache_dir(), kDataFolderName, nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

GObjectPtr<WebKitNetworkSession> create_network_session() {
  std::string data = web_data_directory();
  std::string cache = web_cache_directory();
  auto session = GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new(data.c_str(), cache.c_str()));
  // The page talks only to its own scheme and the loopback media server; a proxy from the
  // environment must never see those requests.
  webkit_network_session_set_proxy_settings(session.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  return session;
}

GObjectPtr<WebKitUserContentManager> create_content_manager(const std::string& bridge_script) {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The null-terminated list limits the script to the application's own pages. It is injected into
  // the top frame only, and at document start, so the bridge exists before the page's own scripts
  // run.
  const char* const allowed[] = {"kestrova://app/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager.get(), script);
  // The manager keeps a reference of its own, so the local one can go.
  webkit_user_script_unref(script);
  return manager;
}

GObjectPtr<WebKitSettings> create_settings() {
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // Lets the page start playback without a click, together with the autoplay policy that
  // create_web_view() sets.
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  return settings;
}

// Returns the existing view, passed as the handler's data, instead of making a new one.
GtkWidget* create_automation_view(WebKitAutomationSession*, gpointer view) { return GTK_WIDGET(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Kestrova");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver asks for a view to control; it gets the window's own, which shows the real page.
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), view);
}

}  // namespace

std::string web_data_directory() {
  char* path = g_build_filename(g_get_user_data_dir(), kDataFolderName, nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

GObjectPtr<WebKitWebView> create_web_view(const WebViewOptions& options) {
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  // Done before the view exists, so that its first load already finds the scheme.
  register_page_scheme(context.get());
  // The context emits "automation-started" only if automation is allowed on it.
  webkit_web_context_set_automation_allowed(context.get(), options.automation);

  auto session = create_network_session();
  auto manager = create_content_manager(options.bridge_script);
  auto settings = create_settings();
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

  // The context, session, content manager and automation flag can be set only during construction,
  // so they are passed here and not through setters afterwards. The view takes references of its
  // own, which lets the local pointers release theirs on return.
  auto* widget = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", session.get(),
                              "user-content-manager", manager.get(), "settings", settings.get(), "website-policies",
                              policies.get(), "is-controlled-by-automation", options.automation, nullptr);
  // A new widget starts with a floating reference. Sinking it gives a full one for adopt() to own;
  // left floating, it would be claimed by the first container the view is put in.
  auto view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
  // Shows the page's own dark shade until the page has painted, instead of WebKit's default white.
  webkit_web_view_set_background_color(view.get(), &kShellBackground);
  if (options.automation) {
    // The context lives as long as the view, which holds it; the handler's data is the view.
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), view.get());
  }
  return view;
}

}  // namespace kestrova::shell
