#pragma once
// The one window, "main": titled "Kestrova", 1240×840 at start, at least 980×700, resizable, placed
// by the system. The title bar overlays the page: the window is client-side decorated without a
// title bar of its own, the web view fills it up to its top edge, and GTK's window buttons lie over
// the page's top-left corner, which the page keeps free.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace kestrova::shell {

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Kestrova";
inline constexpr int kInitialWidth = 1240;
inline constexpr int kInitialHeight = 840;
inline constexpr int kMinimumWidth = 980;
inline constexpr int kMinimumHeight = 700;
inline constexpr const char* kApplicationId = KESTROVA_APP_ID;

// The window takes the web view as its content. Owned by `application`.
GtkWidget* create_main_window(GtkApplication* application, WebKitWebView* view);

}  // namespace kestrova::shell
