#pragma once
// Events to the page's listeners. The back end emits them from render workers; the window emits
// drop events on the GTK thread. Each is handed to the page on the GTK thread as
// {"event": name, "payload": ...}, which the injected script passes to every listener of that name.
//
// Progress reports replace one another on the page, so while one "render-progress" event waits
// for the GTK thread, a newer one takes its place instead of queueing behind it: however fast a
// pipeline reports, the backlog never grows beyond one event and the page never shows stale
// progress. A queue item's progress (it carries "itemId") has a place of its own beside the
// single render's and the preview's, so that the two never take each other's place.

#include <webkit/webkit.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app/event_sink.h"
#include "core/json.h"
#include "shell/gobject_ptr.h"
#include "shell/latest_only.h"

namespace kestrova::shell {

class PageEvents : public app::EventSink {
 public:
  explicit PageEvents(WebKitWebView* view);

  // Any thread. Never throws.
  void emit(std::string_view event, const core::Json& payload) override;

  // GTK thread. The page has added its first listener for `event`; an event held back by
  // emit_once_listened() for it goes out now.
  void listener_added(const std::string& event);

  // GTK thread. Emits the event as soon as the page listens to it (at once if it already does).
  void emit_once_listened(const std::string& event, core::Json payload);

 private:
  void deliver(const std::string& message_json);
  void deliver_latest(LatestOnly& box);

  GObjectPtr<WebKitWebView> view_;
  LatestOnly latest_progress_;
  LatestOnly latest_queue_progress_;
  std::set<std::string> listened_;               // GTK thread only
  std::multimap<std::string, core::Json> held_;  // GTK thread only
};

}  // namespace kestrova::shell
