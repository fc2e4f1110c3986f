/*
 * Turns GTK drag signals into JSON payloads and passes each one to a single emit callback. The
 * constructor puts a file-list drop target on the window, and its static handlers find their
 * object again through the `self` pointer. Enter and motion read the list already loaded into the
 * target, a drop reads the value it is given, and leave sends no paths.
 */
#include "shell/file_drops.h"

namespace kestrova::shell {
namespace {

std::vector<std::string> paths_of(const GValue* value) {
  std::vector<std::string> paths;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
  GSList* list = files ? gdk_file_list_get_files(files) : nullptr;
  for (GSList* item = list; item; item = item->next) {
    // A file with no local path gives null here and is left out, so the result can be shorter than
    // the dropped list.
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // Only the list cells belong to the caller; the files stay with the GdkFileList.
  g_slist_free(list);
  return paths;
}

// The file list is preloaded, so it is known while the drag hovers, before the drop.
std::vector<std::string> hovering_paths(GtkDropTarget* target) { return paths_of(gtk_drop_target_get_value(target)); }

}  // namespace

core::Json drag_drop_payload(std::string_view type, const std::vector<std::string>& paths, double x, double y) {
  core::Json payload = core::Json::object();
  payload["type"] = type;
  payload["paths"] = paths;
  payload["position"] = {{"x", x}, {"y", y}};
  return payload;
}

FileDrops::FileDrops(GtkWidget* window, Emit emit) : window_(window), emit_(std::move(emit)) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_drop_target_set_preload(target, TRUE);
  target_ = GTK_EVENT_CONTROLLER(target);
  gtk_event_controller_set_propagation_phase(target_, GTK_PHASE_CAPTURE);
  // When the vector grows it moves the earlier connections, and each move registers its weak
  // pointer again at the new address.
  signals_.emplace_back(target, "enter", G_CALLBACK(on_enter), this);
  signals_.emplace_back(target, "motion", G_CALLBACK(on_motion), this);
  signals_.emplace_back(target, "leave", G_CALLBACK(on_leave), this);
  signals_.emplace_back(target, "drop", G_CALLBACK(on_drop), this);
  gtk_widget_add_controller(window_, target_);  // the window takes the controller
}

// The window can keep the controller after this object is gone, so the handlers that hold `this`
// have to be disconnected.
FileDrops::~FileDrops() { signals_.clear(); }

GdkDragAction FileDrops::on_enter(GtkDropTarget* target, double x, double y, gpointer self) {
  static_cast<FileDrops*>(self)->emit_(drag_drop_payload("enter", hovering_paths(target), x, y));
  return GDK_ACTION_COPY;
}

GdkDragAction FileDrops::on_motion(GtkDropTarget* target, double x, double y, gpointer self) {
  static_cast<FileDrops*>(self)->emit_(drag_drop_payload("over", hovering_paths(target), x, y));
  return GDK_ACTION_COPY;
}

void FileDrops::on_leave(GtkDropTarget*, gpointer self) {
  // The leave signal carries no coordinates, so the position is a placeholder.
  static_cast<FileDrops*>(self)->emit_(drag_drop_payload("leave", {}, 0, 0));
}

gboolean FileDrops::on_drop(GtkDropTarget*, const GValue* value, double x, double y, gpointer self) {
  auto paths = paths_of(value);
  static_cast<FileDrops*>(self)->emit_(drag_drop_payload("drop", paths, x, y));
  // A drop without a single local path is still emitted, with an empty list, but GTK is told that
  // it was not accepted.
  return !paths.empty();
}

}  // namespace kestrova::shell
