#pragma once
// Where the back end's events go: the page's listeners in the window, JSON lines in `kestrova ipc`.

#include <string_view>

#include "core/json.h"

namespace kestrova::app {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from render workers, possibly several at once. Must not throw; a failure to deliver is
  // the sink's own business and is not reported back.
  virtual void emit(std::string_view event, const core::Json& payload) = 0;
};

inline constexpr std::string_view kRenderProgressEvent = "render-progress";
// Something a render tells the user that is not progress: {"message": text}.
inline constexpr std::string_view kRenderNoticeEvent = "render-notice";

}  // namespace kestrova::app
