/*
 * Shows a modal question and returns at once; the answer arrives later through the main loop. The
 * callback is moved to the heap for that wait, and answered takes it back, so it is freed
 * whichever answer comes.
 */
#include "shell/close_confirmation.h"

#include <memory>
#include <utility>

namespace kestrova::shell {
namespace {

// Positive, because GTK's own response ids, such as the one for Escape, are negative and so cannot
// be mistaken for a choice to stop.
enum Answer { kKeepRendering = 1, kStopAndKeep = 2 };

using StopAndClose = std::function<void()>;

void answered(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<StopAndClose> stop_and_close(static_cast<StopAndClose*>(data));
  // The dialog goes before the callback runs, since the callback may close the window that the
  // dialog belongs to.
  gtk_window_destroy(GTK_WINDOW(dialog));
  if (response == kStopAndKeep) (*stop_and_close)();
}

}  // namespace

void ask_before_closing(GtkWindow* window, std::function<void()> stop_and_close) {
  GtkWidget* dialog = gtk_message_dialog_new(window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kCloseQuestion);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kCloseExplanation);
  gtk_window_set_title(GTK_WINDOW(dialog), kCloseQuestionTitle);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kKeepRenderingLabel, kKeepRendering);
  gtk_dialog_add_button(GTK_DIALOG(dialog), kStopAndKeepLabel, kStopAndKeep);
  // Return and a stray click on the default keep the render going: stopping is the deliberate answer.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kKeepRendering);
  g_signal_connect(dialog, "response", G_CALLBACK(answered), new StopAndClose(std::move(stop_and_close)));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace kestrova::shell
