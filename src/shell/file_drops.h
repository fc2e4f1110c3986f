#pragma once
// Native file drops on the window, delivered to the page as "shell.drag-drop" events:
// {type: "enter"|"over"|"leave"|"drop", paths: [...], position: {x, y}}.
//
// WebKit alone gives the page no file paths. A GTK drop target for file lists in the capture
// phase on the window gets them, and then WebKit sees no drag at all, so enter, over and leave are
// forwarded too. Drops are accepted in every state, also while a render runs.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell/gobject_ptr.h"

namespace kestrova::shell {

inline constexpr const char* kDragDropEvent = "shell.drag-drop";

// The event's payload.
core::Json drag_drop_payload(std::string_view type, const std::vector<std::string>& paths, double x, double y);

class FileDrops {
 public:
  using Emit = std::function<void(core::Json payload)>;

  // Attaches a drop target to `window`; `emit` is called on the GTK thread.
  FileDrops(GtkWidget* window, Emit emit);
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;
  ~FileDrops();

 private:
  static GdkDragAction on_enter(GtkDropTarget* target, double x, double y, gpointer self);
  static GdkDragAction on_motion(GtkDropTarget* target, double x, double y, gpointer self);
  static void on_leave(GtkDropTarget* target, gpointer self);
  static gboolean on_drop(GtkDropTarget* target, const GValue* value, double x, double y, gpointer self);

  GtkWidget* window_;
  GtkEventController* target_;  // owned by the window
  Emit emit_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kestrova::shell
