#pragma once
// The window's part in long renders: while a whole-video render runs (`upscale_video`'s or a queue
// item's), the desktop session is asked to keep the computer awake (and told why); when one ends,
// and when the render queue has rendered its last item, while the window is in the background, a
// desktop notification says how it went.

#include <gtk/gtk.h>

#include <cstddef>
#include <optional>
#include <string>

#include "app/render_activity.h"
#include "platform/sleep_inhibitor.h"

namespace kestrova::shell {

// The notification's title and text for a render that ended.
struct RenderEndNotice {
  std::string title;
  std::string body;
};
RenderEndNotice render_end_notice(const core::Result<std::string>& outcome);
// The notification for a render queue that has rendered its last item.
RenderEndNotice queue_end_notice(std::size_t done, std::size_t failed);

class RenderAttention : public app::RenderActivity {
 public:
  // The application and window (both outlive this object); until then nothing is asked or shown.
  void attach(GtkApplication* application, GtkWindow* window);

  void full_render_started() override;
  void full_render_ended(const core::Result<std::string>& outcome, bool cancelled) override;
  void queue_finished(std::size_t done, std::size_t failed) override;

  // Whether a whole-video render is running (main thread only).
  bool rendering() const { return running_ > 0; }

 private:
  void keep_awake();
  void let_sleep();
  void notify_if_away(const RenderEndNotice& notice, const char* notification_id);

  GtkApplication* application_ = nullptr;
  GtkWindow* window_ = nullptr;
  int running_ = 0;                                      // main thread only
  guint session_hold_ = 0;                               // the desktop session's inhibit cookie
  std::optional<platform::SleepInhibitor> system_hold_;  // when the session offers none
};

}  // namespace kestrova::shell
