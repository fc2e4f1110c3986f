/* Test helper: a 200x200 window titled "kestrova drag source" that drags the files named on its
 * command line as a file list, as a file manager would. Press inside it, move out and release. */

#include <gtk/gtk.h>

static GdkContentProvider *provide_files(GtkDragSource *source, double x, double y, gpointer data) {
  (void)source;
  (void)x;
  (void)y;
  GSList *files = NULL;
  for (char **path = data; *path; ++path) files = g_slist_append(files, g_file_new_for_path(*path));
  GdkFileList *list = gdk_file_list_new_from_list(files);
  g_slist_free_full(files, g_object_unref);
  GdkContentProvider *provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
  g_boxed_free(GDK_TYPE_FILE_LIST, list);
  return provider;
}

static void on_activate(GtkApplication *app, gpointer data) {
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "kestrova drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget *label = gtk_label_new("drag me");
  gtk_widget_set_hexpand(label, TRUE);
  gtk_widget_set_vexpand(label, TRUE);
  GtkDragSource *source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(provide_files), data);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  GtkApplication *app = gtk_application_new("com.kestrova.test.DragSource", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), argv + 1);
  int status = g_application_run(G_APPLICATION(app), 1, argv);
  g_object_unref(app);
  (void)argc;
  return status;
}
