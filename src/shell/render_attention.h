#pragma once
// The window's part in long renders: while a whole-video render runs, the desktop session is asked
// to keep the computer awake (and told why); when one ends while the window is in the background,
// a desktop notification says how it went.

#include <gtk/gtk.h>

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

class RenderAttention : public app::RenderActivity {
 public:
  // The application and window (both outlive this object); until then nothing is asked or shown.
  void attach(GtkApplication* application, GtkWindow* window);

  void full_render_started() override;
  void full_render_ended(const core::Result<std::string>& outcome, bool cancelled) override;

  // Whether a whole-video render is running (main thread only).
  bool rendering() const { return running_ > 0; }

 private:
  void keep_awake();
  void let_sleep();
  void notify_if_away(const RenderEndNotice& notice);

  GtkApplication* application_ = nullptr;
  GtkWindow* window_ = nullptr;
  int running_ = 0;                                      // main thread only
  guint session_hold_ = 0;                               // the desktop session's inhibit cookie
  std::optional<platform::SleepInhibitor> system_hold_;  // when the session offers none
};

}  // namespace kestrova::shell
