#pragma once
// What a front end hears about whole-video renders, to keep the computer awake while one runs and
// to tell the user when one ends.

#include <string>

#include "core/result.h"

namespace kestrova::app {

// Why the computer is kept awake, as the desktop shows it.
inline constexpr const char* kRenderingReason = "Kestrova is rendering a video";

class RenderActivity {
 public:
  virtual ~RenderActivity() = default;
  // A whole-video render starts; called on the thread that dispatched the command.
  virtual void full_render_started() = 0;
  // It ended with the written file or the error, or was cancelled by the user; called on the
  // render's worker thread.
  virtual void full_render_ended(const core::Result<std::string>& outcome, bool cancelled) = 0;
};

}  // namespace kestrova::app
