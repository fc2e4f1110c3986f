#pragma once
// Moving the window from the page ("shell.start_dragging"). The page asks after its own mousedown
// handler ran, when the press is already past, so the window remembers the last primary-button
// press it saw (in the capture phase, without taking it from the web view) and starts GTK's move
// request from it.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "core/result.h"
#include "shell/gobject_ptr.h"

namespace kestrova::shell {

inline constexpr const char* kStartDraggingFacility = "shell.start_dragging";

class WindowDrag {
 public:
  explicit WindowDrag(GtkWidget* window);
  WindowDrag(const WindowDrag&) = delete;
  WindowDrag& operator=(const WindowDrag&) = delete;
  ~WindowDrag() = default;

  // Starts moving the window with the pointer, while the primary button is still held.
  core::Status start();

 private:
  struct Press {
    GObjectPtr<GdkDevice> device;
    guint button = 0;
    double x = 0;  // surface coordinates
    double y = 0;
    std::uint32_t time = 0;
  };

  static gboolean on_event(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self);

  GtkWidget* window_;
  std::optional<Press> held_;  // the primary button's press while it is down
  SignalConnection event_signal_;
};

}  // namespace kestrova::shell
