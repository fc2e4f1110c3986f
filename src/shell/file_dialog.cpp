/*
 * Shows the native file chooser without blocking and answers through the responder once the user
 * is done. show_open_dialog puts the chooser, the responder and the selection mode in one heap
 * object, which travels as the signal's data to on_response. The answer is an array of paths when
 * several may be chosen, otherwise one path, and null when the user cancels.
 */
#include "shell/file_dialog.h"

#include "shell/gobject_ptr.h"

namespace kestrova::shell {
namespace {

using core::Json;

// Lives from show to response; the response handler deletes it.
struct OpenDialog {
  // This reference keeps the chooser alive while it is on show, as GTK does not own a native
  // dialog the way it owns its windows.
  GObjectPtr<GtkFileChooserNative> chooser;
  bool multiple = false;
  app::Responder respond;
};

Json chosen_paths(GtkFileChooser* chooser) {
  Json paths = Json::array();
  GListModel* files = gtk_file_chooser_get_files(chooser);
  for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
    // get_item hands over a reference for each file, which adopt takes on and releases at the end
    // of the pass.
    auto file = GObjectPtr<GFile>::adopt(G_FILE(g_list_model_get_item(files, i)));
    // Null for a file with no local path, such as one on some remote locations. Such files are
    // left out, so the result can be empty even after the user accepted.
    if (char* path = g_file_get_path(file.get())) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_object_unref(files);
  return paths;
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<OpenDialog> owner(static_cast<OpenDialog*>(data));
  // The data is freed when this function returns, so the handler must not be called with it again.
  g_signal_handlers_disconnect_by_data(dialog, data);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    Json paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    if (owner->multiple) {
      answer = std::move(paths);
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  owner->respond(std::move(answer));
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const auto& extension : wanted.extensions) gtk_file_filter_add_suffix(filter, extension.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes its own reference
    g_object_unref(filter);
  }
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, app::Responder respond) {
  GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options.title.value_or(options.directory ? "Choose a Folder" : "Open");
  auto* dialog = new OpenDialog{GObjectPtr<GtkFileChooserNative>::adopt(
                                    gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr)),
                                options.multiple, std::move(respond)};
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog->chooser.get());
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  // Filters choose among files by suffix, so they are not applied when a folder is wanted.
  if (!options.directory) add_filters(chooser, options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog->chooser.get()), TRUE);
  g_signal_connect(dialog->chooser.get(), "response", G_CALLBACK(on_response), dialog);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog->chooser.get()));
}

}  // namespace kestrova::shell
