/*
 * Moves the window by replaying a remembered mouse press. The controller added in the constructor
 * feeds every event to on_event, which fills held_ on a primary press and empties it on release.
 * start() spends that press, so it must run while the button is down and otherwise returns an
 * error.
 */
#include "shell/window_drag.h"

namespace kestrova::shell {

WindowDrag::WindowDrag(GtkWidget* window) : window_(window) {
  GtkEventController* controller = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  event_signal_ = SignalConnection(controller, "event", G_CALLBACK(on_event), this);
  gtk_widget_add_controller(window_, controller);  // the window takes the controller
}

gboolean WindowDrag::on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
  auto& drag = *static_cast<WindowDrag*>(self);
  GdkEventType type = gdk_event_get_event_type(event);
  if (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) return FALSE;
  if (gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) return FALSE;
  if (type == GDK_BUTTON_RELEASE) {
    drag.held_.reset();
    return FALSE;
  }
  Press press;
  press.device = GObjectPtr<GdkDevice>::share(gdk_event_get_device(event));
  press.button = GDK_BUTTON_PRIMARY;
  gdk_event_get_position(event, &press.x, &press.y);
  press.time = gdk_event_get_time(event);
  drag.held_ = std::move(press);
  return FALSE;  // the web view still gets the press
}

core::Status WindowDrag::start() {
  if (!held_) return core::make_error("Cannot start dragging: the primary mouse button is not held down");
  GdkSurface* surface = gtk_native_get_surface(gtk_widget_get_native(window_));
  // A window that is not yet realized has no surface, and only a toplevel surface can be asked to
  // move.
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return core::make_error("Cannot start dragging: the window is not shown");
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), held_->device.get(), static_cast<int>(held_->button), held_->x,
                          held_->y, held_->time);
  // The window system may now swallow the release, so the press is dropped here; a second start()
  // needs a new press.
  held_.reset();
  return core::ok_status();
}

}  // namespace kestrova::shell
