#include "shell/render_attention.h"

#include <filesystem>

#include "shell/main_thread.h"

namespace kestrova::shell {

namespace {
constexpr const char* kNotificationId = "render-ended";
}  // namespace

RenderEndNotice render_end_notice(const core::Result<std::string>& outcome) {
  if (!outcome) return {"Render failed", outcome.error()};
  return {"Render finished", std::filesystem::path(outcome.value()).filename().string()};
}

void RenderAttention::attach(GtkApplication* application, GtkWindow* window) {
  application_ = application;
  window_ = window;
}

void RenderAttention::full_render_started() {
  run_on_main([this] {
    if (running_++ == 0) keep_awake();
  });
}

void RenderAttention::full_render_ended(const core::Result<std::string>& outcome, bool cancelled) {
  std::optional<RenderEndNotice> notice;
  if (!cancelled) notice = render_end_notice(outcome);
  // Posted work that has not run when the window closes is dropped along with it.
  post_to_main([this, notice = std::move(notice)] {
    if (running_ > 0 && --running_ == 0) let_sleep();
    if (notice) notify_if_away(*notice);
  });
}

void RenderAttention::keep_awake() {
  if (!application_) return;
  session_hold_ = gtk_application_inhibit(
      application_, window_,
      static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_SUSPEND | GTK_APPLICATION_INHIBIT_IDLE),
      app::kRenderingReason);
  // Without a session manager (a bare window manager), the system itself is asked.
  if (session_hold_ == 0) system_hold_ = platform::SleepInhibitor::take(app::kRenderingReason);
}

void RenderAttention::let_sleep() {
  if (session_hold_ != 0) gtk_application_uninhibit(application_, session_hold_);
  session_hold_ = 0;
  system_hold_.reset();
}

void RenderAttention::notify_if_away(const RenderEndNotice& notice) {
  if (!application_ || (window_ && gtk_window_is_active(window_))) return;
  GNotification* notification = g_notification_new(notice.title.c_str());
  g_notification_set_body(notification, notice.body.c_str());
  g_application_send_notification(G_APPLICATION(application_), kNotificationId, notification);
  g_object_unref(notification);
}

}  // namespace kestrova::shell
