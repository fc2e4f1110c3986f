#pragma once
// The native open dialog for files and folders ("shell.open_dialog"). GtkFileChooserNative goes
// through the desktop's file-chooser portal where there is one and falls back to GTK's own dialog.

#include <gtk/gtk.h>

#include "app/command_dispatcher.h"
#include "shell/open_dialog_options.h"

namespace kestrova::shell {

// Shows a modal dialog over `parent` and answers, when the user is done, with the chosen path (a
// JSON string), a list of paths when `multiple` is set, or null when the dialog was cancelled.
void show_open_dialog(GtkWindow* parent, const OpenDialogOptions& options, app::Responder respond);

}  // namespace kestrova::shell
