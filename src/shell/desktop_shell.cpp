#include "shell/desktop_shell.h"

#include <filesystem>
#include <memory>

#include "app/command_arguments.h"
#include "app/preview_retention.h"
#include "platform/platform.h"
#include "shell/close_confirmation.h"
#include "shell/bridge_script.h"
#include "shell/file_dialog.h"
#include "shell/main_thread.h"
#include "shell/main_window.h"
#include "shell/media_url.h"
#include "shell/page_scheme.h"
#include "shell/sample_path.h"
#include "shell/web_view_factory.h"

namespace kestrova::shell {
namespace {

constexpr const char* kListenFacility = "shell.listen";

std::string page_platform() { return platform::build_os() == "macos" ? "macos" : "linux"; }

std::string absolute_path(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

core::Result<std::unique_ptr<DesktopShell>> DesktopShell::open(GtkApplication* application,
                                                               const WindowOptions& options) {
  auto media = MediaServer::start();
  if (!media) return core::make_error(media.error());
  std::string nonce = make_access_token();
  BridgeScriptConfig script{nonce, media.value()->base_url(), page_platform(), demonstration_clip_path()};
  auto view = create_web_view({options.automation, bridge_script(script)});
  std::unique_ptr<DesktopShell> shell(new DesktopShell(std::move(media).value(), std::move(view), std::move(nonce)));
  shell->add_facilities();
  // The web process starts while the window is being built and shown.
  webkit_web_view_load_uri(shell->view_.get(), kPageEntry);
  shell->open_window(application, options);
  return shell;
}

DesktopShell::DesktopShell(std::unique_ptr<MediaServer> media, GObjectPtr<WebKitWebView> view, std::string nonce)
    : media_(std::move(media)),
      view_(std::move(view)),
      nonce_(std::move(nonce)),
      events_(view_.get()),
      // The GTK thread never waits for a program: probes and the file manager's launcher run on
      // workers, like renders, and answer through the main loop. The window shows one preview
      // pair at a time: the clips of any other are removed, and the last when the window goes.
      dispatcher_(events_, app::ProgramCommands::OnWorker, &attention_, std::make_unique<app::KeepLatestPreview>()),
      bridge_(view_.get(), dispatcher_, nonce_, kPageOrigin),
      navigation_(view_.get(), kPageOrigin) {}

DesktopShell::~DesktopShell() { shut_down(); }

void DesktopShell::add_facilities() {
  bridge_.add_facility(kOpenDialogFacility, [this](const core::Json& arguments, app::Responder respond) {
    auto options = read_open_dialog_options(arguments);
    if (!options) return respond(core::make_error(options.error()));
    show_open_dialog(GTK_WINDOW(window_.get()), options.value(), std::move(respond));
  });
  bridge_.add_facility(kStartDraggingFacility, [this](const core::Json&, app::Responder respond) {
    auto started = drag_->start();
    if (!started) return respond(core::make_error(started.error()));
    respond(core::Json(nullptr));
  });
  bridge_.add_facility(kListenFacility, [this](const core::Json& arguments, app::Responder respond) {
    auto event = app::ArgumentReader(kListenFacility, arguments).text("event");
    if (!event) return respond(core::make_error(event.error()));
    events_.listener_added(event.value());
    respond(core::Json(nullptr));
  });
}

void DesktopShell::open_window(GtkApplication* application, const WindowOptions& options) {
  window_ = GObjectPtr<GtkWidget>::share(create_main_window(application, view_.get()));
  attention_.attach(application, GTK_WINDOW(window_.get()));
  drops_ =
      std::make_unique<FileDrops>(window_.get(), [this](core::Json payload) { events_.emit(kDragDropEvent, payload); });
  drag_ = std::make_unique<WindowDrag>(window_.get());
  crash_signal_ = SignalConnection(view_.get(), "web-process-terminated", G_CALLBACK(reload_after_crash), nullptr);
  // The page (or WebKit's WebDriver ending its session) asks to close: the window closes and the
  // application ends with it. The close waits for the next idle moment, so that WebKit answers the
  // request that asked for it before the web view goes away.
  close_signal_ = SignalConnection(
      view_.get(), "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<DesktopShell*>(self)->close_later(); }), this);
  close_request_ = SignalConnection(window_.get(), "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                                      return static_cast<DesktopShell*>(self)->hold_close();
                                    }),
                                    this);
  gtk_window_present(GTK_WINDOW(window_.get()));
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  if (options.video_path) {
    // The page opens a video it is handed the way it opens a dropped one.
    events_.emit_once_listened(kDragDropEvent, drag_drop_payload("drop", {absolute_path(*options.video_path)}, 0, 0));
  }
}

void DesktopShell::close_later() {
  // Asked for by the page itself, not by the user's hand: nothing to confirm.
  close_confirmed_ = true;
  post_to_main([window = window_] { gtk_window_close(GTK_WINDOW(window.get())); });
}

bool DesktopShell::hold_close() {
  if (close_confirmed_ || !attention_.rendering()) return false;
  // Closing ends the application; the render would stop with it. The user decides first.
  ask_before_closing(GTK_WINDOW(window_.get()), [this] {
    close_confirmed_ = true;
    gtk_window_close(GTK_WINDOW(window_.get()));
  });
  return true;
}

void DesktopShell::reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed page comes back on a new web process; renders and their answers are unaffected.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_load_uri(view, kPageEntry);
}

void DesktopShell::present() { gtk_window_present(GTK_WINDOW(window_.get())); }

void DesktopShell::shut_down() {
  dispatcher_.cancel_and_wait();
  drop_pending_main_work();
}

}  // namespace kestrova::shell
