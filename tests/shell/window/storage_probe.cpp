// Test helper: opens the window's web view exactly as the application builds it (same factory,
// same page scheme, same storage), runs one local-storage operation in the page, prints its result
// as JSON on standard output and quits cleanly, as the application does when its window closes.
//
//   kestrova_test_storage_probe set KEY VALUE   prints "ok"
//   kestrova_test_storage_probe get KEY         prints the stored value or null
//
// WebKit keeps the storage of a view controlled by WebDriver in an ephemeral session whatever
// session it was given, so persistence across restarts is checked through this probe rather than
// through a WebDriver session.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "core/json.h"
#include "shell/bridge_script.h"
#include "shell/page_scheme.h"
#include "shell/web_view_factory.h"

namespace {

using namespace kestrova::shell;

struct Probe {
  std::string script;
  GObjectPtr<WebKitWebView> view;
  GtkWidget* window = nullptr;
  int status = 1;
};

void on_result(GObject* source, GAsyncResult* result, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    char* json = jsc_value_to_json(value, 0);
    std::printf("%s\n", json ? json : "undefined");
    g_free(json);
    g_object_unref(value);
    probe.status = 0;
  } else {
    std::fprintf(stderr, "storage probe: %s\n", error ? error->message : "no result");
    g_clear_error(&error);
  }
  gtk_window_destroy(GTK_WINDOW(probe.window));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto& probe = *static_cast<Probe*>(data);
  webkit_web_view_evaluate_javascript(view, probe.script.c_str(), -1, nullptr, nullptr, nullptr, on_result, data);
}

void on_activate(GtkApplication* application, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  probe.view = create_web_view({false, bridge_script({"probe", "http://127.0.0.1:9/none", "linux", ""})});
  probe.window = gtk_application_window_new(application);
  gtk_window_set_child(GTK_WINDOW(probe.window), GTK_WIDGET(probe.view.get()));
  g_signal_connect(probe.view.get(), "load-changed", G_CALLBACK(on_load_changed), data);
  webkit_web_view_load_uri(probe.view.get(), kPageEntry);
  gtk_window_present(GTK_WINDOW(probe.window));
}

std::string literal(const char* text) { return kestrova::core::to_json_text(kestrova::core::Json(text)); }

}  // namespace

int main(int argc, char** argv) {
  Probe probe;
  if (argc == 4 && std::string(argv[1]) == "set") {
    probe.script = "localStorage.setItem(" + literal(argv[2]) + ", " + literal(argv[3]) + "); \"ok\"";
  } else if (argc == 3 && std::string(argv[1]) == "get") {
    probe.script = "localStorage.getItem(" + literal(argv[2]) + ")";
  } else {
    std::fprintf(stderr, "usage: kestrova_test_storage_probe set KEY VALUE | get KEY\n");
    return 2;
  }
  GtkApplication* application = gtk_application_new("com.kestrova.test.StorageProbe", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &probe);
  g_application_run(G_APPLICATION(application), 0, nullptr);
  probe.view.reset();
  g_object_unref(application);
  return probe.status;
}
