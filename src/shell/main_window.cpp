#include "shell/main_window.h"

namespace kestrova::shell {
namespace {

// Window buttons drawn as small round glyphs over the dark page. Without a compositor GTK frames
// a client-side decorated window with a solid border inside its size; it is dropped so that the page
// gets the window's whole inner size (the window is still resized and maximized through its
// window manager).
constexpr const char* kWindowStyle = R"CSS(
window.kestrova-window.solid-csd { padding: 0; border: none; border-radius: 0; box-shadow: none; margin: 0; }
windowcontrols.kestrova-controls { margin: 9px 0 0 10px; }
windowcontrols.kestrova-controls > button {
  min-width: 22px; min-height: 22px; padding: 0; margin: 0 3px;
  border-radius: 50%; background: rgba(255, 255, 255, 0.08); color: #d4d4d8;
  box-shadow: none; border: none;
}
windowcontrols.kestrova-controls > button:hover { background: rgba(255, 255, 255, 0.18); color: #f4f4f5; }
windowcontrols.kestrova-controls > button.close:hover { background: #ef4444; color: #ffffff; }
)CSS";

void install_controls_style(GtkWidget* window) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kWindowStyle, -1);
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(window), GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

GtkWidget* create_window_controls() {
  GtkWidget* controls = gtk_window_controls_new(GTK_PACK_START);
  // Buttons at the top left regardless of the desktop's layout setting, as the page expects.
  gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls), "close,minimize,maximize:");
  gtk_widget_add_css_class(controls, "kestrova-controls");
  gtk_widget_set_halign(controls, GTK_ALIGN_START);
  gtk_widget_set_valign(controls, GTK_ALIGN_START);
  return controls;
}

// A title bar that is never shown: it makes the window client-side decorated (resize borders and
// shadow stay) while nothing is drawn above the page.
GtkWidget* create_hidden_titlebar() {
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(titlebar, FALSE);
  return titlebar;
}

}  // namespace

GtkWidget* create_main_window(GtkApplication* application, WebKitWebView* view) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_widget_set_name(window, kWindowLabel);
  gtk_widget_add_css_class(window, "kestrova-window");
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_icon_name(GTK_WINDOW(window), kApplicationId);
  gtk_window_set_default_size(GTK_WINDOW(window), kInitialWidth, kInitialHeight);
  gtk_widget_set_size_request(window, kMinimumWidth, kMinimumHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window), create_hidden_titlebar());

  GtkWidget* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), create_window_controls());
  gtk_window_set_child(GTK_WINDOW(window), overlay);
  install_controls_style(window);
  return window;
}

}  // namespace kestrova::shell
