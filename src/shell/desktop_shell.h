#pragma once
// Everything the window needs, owned in one place and torn down in order: the media server, the
// web view, the command table and its event sink, the IPC bridge with the shell's facilities,
// navigation, file drops and window dragging.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

#include "app/command_dispatcher.h"
#include "core/cancel_flag.h"
#include "core/result.h"
#include "shell/file_drops.h"
#include "shell/gobject_ptr.h"
#include "shell/ipc_bridge.h"
#include "shell/media_server.h"
#include "shell/navigation_policy.h"
#include "shell/page_events.h"
#include "shell/render_attention.h"
#include "shell/window_drag.h"
#include "shell/window_options.h"

namespace kestrova::shell {

class DesktopShell {
 public:
  // Builds and shows the window on the page. The error text says what could not start.
  static core::Result<std::unique_ptr<DesktopShell>> open(GtkApplication* application, const WindowOptions& options);

  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;
  ~DesktopShell();

  void present();

  // After the main loop has ended: stops running renders and drops answers and events that can no
  // longer reach the page.
  void shut_down();

 private:
  DesktopShell(std::unique_ptr<MediaServer> media, GObjectPtr<WebKitWebView> view, std::string nonce);
  void add_facilities();
  void close_later();
  // The window's close button (or the window manager) asks to close; returns whether to hold it.
  bool hold_close();
  static void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);
  void open_window(GtkApplication* application, const WindowOptions& options);

  std::unique_ptr<MediaServer> media_;
  GObjectPtr<WebKitWebView> view_;
  std::string nonce_;
  PageEvents events_;
  RenderAttention attention_;
  app::CommandDispatcher dispatcher_;
  IpcBridge bridge_;
  NavigationPolicy navigation_;
  GObjectPtr<GtkWidget> window_;
  std::unique_ptr<FileDrops> drops_;
  std::unique_ptr<WindowDrag> drag_;
  SignalConnection close_signal_;
  SignalConnection close_request_;
  bool close_confirmed_ = false;  // the user chose to stop a running render and close
  SignalConnection crash_signal_;
};

}  // namespace kestrova::shell
