#pragma once
// Closing the window while a whole-video render runs asks first: keep rendering (the window stays),
// or stop and keep what is done (the finished segments stay for the next render of that video with
// those settings, which goes on from them).

#include <gtk/gtk.h>

#include <functional>

namespace kestrova::shell {

inline constexpr const char* kCloseQuestionTitle = "Stop the render?";
inline constexpr const char* kCloseQuestion = "A video is being rendered.";
inline constexpr const char* kCloseExplanation =
    "Stopping keeps the finished segments: render the same video with the same settings again to go on "
    "from them.";
inline constexpr const char* kKeepRenderingLabel = "_Keep Rendering";
inline constexpr const char* kStopAndKeepLabel = "_Stop and Keep What Is Done";

// Shows the question over `window`; `stop_and_close` runs on the main thread when the user chooses
// to stop. Any other answer (the keep button, Escape, the dialog's close button) leaves everything
// as it is.
void ask_before_closing(GtkWindow* window, std::function<void()> stop_and_close);

}  // namespace kestrova::shell
