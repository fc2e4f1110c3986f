/*
 * Keeps the computer awake during whole-video renders and notifies the user when work ends. The
 * render callbacks move their work to the main thread, where running_ counts the renders under
 * way: the first takes the hold through keep_awake() and the last drops it through let_sleep().
 * Notices are composed by plain functions and shown by notify_if_away().
 */
#include "shell/render_attention.h"

#include <filesystem>

#include "shell/main_thread.h"

namespace kestrova::shell {

namespace {
// A notification sent under an id already in use replaces the earlier one, so render notices do
// not pile up, nor do they displace the queue's.
constexpr const char* kRenderNotificationId = "render-ended";
constexpr const char* kQueueNotificationId = "queue-finished";

std::string items_text(std::size_t count) { return std::to_string(count) + (count == 1 ? " video" : " videos"); }
}  // namespace

RenderEndNotice render_end_notice(const core::Result<std::string>& outcome) {
  if (!outcome) return {"Render failed", outcome.error()};
  return {"Render finished", std::filesystem::path(outcome.value()).filename().string()};
}

RenderEndNotice queue_end_notice(std::size_t done, std::size_t failed) {
  // With done 3 and failed 1 the text is "3 videos restored, 1 failed"; with failed 0 the second
  // part is left out.
  std::string body = items_text(done) + " restored";
  if (failed > 0) body += ", " + std::to_string(failed) + " failed";
  return {"Render queue finished", body};
}

void RenderAttention::attach(GtkApplication* application, GtkWindow* window) {
  application_ = application;
  window_ = window;
}

void RenderAttention::full_render_started() {
  run_on_main([this] {
    // Only the step from 0 to 1 takes a hold, so overlapping renders share one.
    if (running_++ == 0) keep_awake();
  });
}

void RenderAttention::full_render_ended(const core::Result<std::string>& outcome, bool cancelled) {
  std::optional<RenderEndNotice> notice;
  // Composed before posting because `outcome` is a reference that may be gone when the posted work
  // runs. A cancelled render gets no notice but is still counted down.
  if (!cancelled) notice = render_end_notice(outcome);
  // Posted work that has not run when the window closes is dropped along with it.
  post_to_main([this, notice = std::move(notice)] {
    // The first test keeps an end without a counted start from taking the count below zero.
    if (running_ > 0 && --running_ == 0) let_sleep();
    if (notice) notify_if_away(*notice, kRenderNotificationId);
  });
}

void RenderAttention::queue_finished(std::size_t done, std::size_t failed) {
  post_to_main([this, notice = queue_end_notice(done, failed)] { notify_if_away(notice, kQueueNotificationId); });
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
  // A cookie of 0 means that the session granted no hold, so there is nothing to give back.
  if (session_hold_ != 0) gtk_application_uninhibit(application_, session_hold_);
  session_hold_ = 0;
  system_hold_.reset();
}

void RenderAttention::notify_if_away(const RenderEndNotice& notice, const char* notification_id) {
  // Without an attached window the user counts as away.
  if (!application_ || (window_ && gtk_window_is_active(window_))) return;
  GNotification* notification = g_notification_new(notice.title.c_str());
  g_notification_set_body(notification, notice.body.c_str());
  g_application_send_notification(G_APPLICATION(application_), notification_id, notification);
  // Sending does not take over the caller's reference.
  g_object_unref(notification);
}

}  // namespace kestrova::shell
