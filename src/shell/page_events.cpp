/*
 * Carries back-end events to the page as scripts run in the web view. emit() builds the message on
 * the calling thread and passes it to the GTK thread, where deliver() evaluates it; progress goes
 * through a LatestOnly box on the way. emit_once_listened() holds events until listener_added()
 * releases them.
 */
#include "shell/page_events.h"

#include <cstdio>

#include "app/ipc_envelope.h"
#include "shell/bridge_script.h"
#include "shell/main_thread.h"

namespace kestrova::shell {
namespace {

std::string event_message(std::string_view event, const core::Json& payload) {
  return core::to_json_text(app::event_envelope(event, payload));
}

}  // namespace

PageEvents::PageEvents(WebKitWebView* view) : view_(GObjectPtr<WebKitWebView>::share(view)) {}

void PageEvents::emit(std::string_view event, const core::Json& payload) {
  try {
    std::string message = event_message(event, payload);
    // What a render leaves out is worth a line in the log as well as on the page.
    if (event == app::kRenderNoticeEvent) {
      std::fprintf(stderr, "kestrova: %s\n", payload.value("message", std::string()).c_str());
    }
    if (event == app::kRenderProgressEvent) {
      LatestOnly& box = payload.contains("itemId") ? latest_queue_progress_ : latest_progress_;
      // Work is posted only when offer() returns true; deliver_latest() then sends whatever the
      // box holds by that time. The lambda refers to this object and its box, so both must outlive
      // the posted work.
      if (box.offer(std::move(message))) post_to_main([this, &box] { deliver_latest(box); });
      return;
    }
    run_on_main([this, message = std::move(message)] { deliver(message); });
  } catch (...) {
    // A failure to deliver an event is not reported back (the event is dropped).
  }
}

void PageEvents::deliver_latest(LatestOnly& box) {
  if (auto message = box.take()) deliver(*message);
}

void PageEvents::deliver(const std::string& message_json) {
  std::string script = event_delivery_script(message_json);
  // No callback is passed, so the script's result and errors go unread.
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void PageEvents::listener_added(const std::string& event) {
  // Names are never removed, so later events of this name go out at once.
  listened_.insert(event);
  // Equal keys in a multimap keep their insertion order, so held events go out as they were
  // emitted; erasing them prevents a second delivery.
  auto [first, last] = held_.equal_range(event);
  for (auto it = first; it != last; ++it) deliver(event_message(event, it->second));
  held_.erase(first, last);
}

void PageEvents::emit_once_listened(const std::string& event, core::Json payload) {
  if (listened_.contains(event)) {
    deliver(event_message(event, payload));
  } else {
    held_.emplace(event, std::move(payload));
  }
}

}  // namespace kestrova::shell
