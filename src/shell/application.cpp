// `run`: the desktop application on GTK 4 and WebKitGTK 6.0.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/command_dispatcher.h"
#include "core/cancel_flag.h"
#include "platform/platform.h"
#include "shell/bridge_script.h"
#include "shell/desktop_shell.h"
#include "shell/main_window.h"
#include "shell/window_options.h"

namespace kestrova::shell {
namespace {

constexpr int kFailure = 1;

void report_fatal(const std::string& shell_error) {
  std::fprintf(stderr, "kestrova: running the application failed: %s\n", shell_error.c_str());
}

void report_no_display() {
  std::fprintf(stderr,
               "kestrova: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY reaches a "
               "desktop); the headless commands work without one: kestrova probe FILE, kestrova ipc "
               "(see kestrova --help)\n");
}

// Sits on the stack of run and reaches on_activate as its user data. A signal handler can return
// nothing to run, so a failed start leaves its text in error, which run reads once the loop has
// ended.
struct Launch {
  const WindowOptions* options;
  std::unique_ptr<DesktopShell> shell;
  std::string error;
};

void on_activate(GtkApplication* application, gpointer data) {
  auto& launch = *static_cast<Launch*>(data);
  if (launch.shell) {
    launch.shell->present();  // never a second window
    return;
  }
  auto shell = DesktopShell::open(application, *launch.options);
  // Quitting lets g_application_run return normally, so it is the stored text, not the loop's
  // status, that makes run return kFailure.
  if (!shell) {
    launch.error = shell.error();
    g_application_quit(G_APPLICATION(application));
    return;
  }
  launch.shell = std::move(shell).value();
}

// A desktop that ends the session, or Ctrl-C in the terminal that started the window, closes it as
// its close button does: renders stop, and the clips of the preview on show are removed.
gboolean quit_on_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  // Keeps the source installed after the first signal, so the ids that run removes after the loop
  // are still valid.
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run(const WindowOptions& options) {
  // gtk_init_check reports a missing display as FALSE, where gtk_init would end the process before
  // the message could be printed.
  if (!gtk_init_check()) {
    report_no_display();
    return kFailure;
  }
  g_set_prgname(kApplicationId);
  g_set_application_name(kWindowTitle);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  GtkApplication* application = gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  // Registering ahead of g_application_run brings a failure back as a GError while there is no
  // shell to take down yet.
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    report_fatal(error ? error->message : "cannot register the application");
    g_clear_error(&error);
    g_object_unref(application);
    return kFailure;
  }
  Launch launch{&options, nullptr, {}};
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &launch);
  // GLib calls these from the main loop rather than inside the signal handler, so they may call
  // g_application_quit.
  guint quit_sources[] = {g_unix_signal_add(SIGTERM, quit_on_signal, application),
                          g_unix_signal_add(SIGINT, quit_on_signal, application),
                          g_unix_signal_add(SIGHUP, quit_on_signal, application)};
  int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  // The sources hold a bare pointer to application, so they are removed before it is released.
  for (guint source : quit_sources) g_source_remove(source);
  // Running work is stopped first, then the shell is destroyed while application is still held.
  if (launch.shell) launch.shell->shut_down();
  launch.shell.reset();
  g_object_unref(application);
  if (!launch.error.empty()) {
    report_fatal(launch.error);
    return kFailure;
  }
  return status;
}

}  // namespace kestrova::shell
