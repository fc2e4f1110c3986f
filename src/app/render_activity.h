#pragma once
// What a front end hears about whole-video renders, to keep the computer awake while one runs and
// to tell the user when one ends.

#include <cstddef>
#include <string>

#include "core/result.h"

namespace kestrova::app {

// Why the computer is kept awake, as the desktop shows it.
inline constexpr const char* kRenderingReason = "Kestrova is rendering a video";

class RenderActivity {
 public:
  virtual ~RenderActivity() = default;
  // A whole-video render starts: `upscale_video`'s, called on the thread that dispatched the
  // command, or a queue item's, called on the queue's thread.
  virtual void full_render_started() = 0;
  // It ended with the written file or the error, or was cancelled or stopped on purpose (a paused
  // queue item); called on the render's worker thread or the queue's.
  virtual void full_render_ended(const core::Result<std::string>& outcome, bool cancelled) = 0;
  // The render queue has rendered its last waiting item (and is not paused): so many items are
  // done and so many failed. Called on the queue's thread.
  virtual void queue_finished(std::size_t /*done*/, std::size_t /*failed*/) {}
};

}  // namespace kestrova::app
