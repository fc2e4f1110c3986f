#pragma once
// Keeps the computer awake for as long as any whole-video render runs (the command line's and
// `kestrova ipc`'s way; the window asks its desktop session instead).

#include <mutex>
#include <optional>

#include "app/render_activity.h"
#include "platform/sleep_inhibitor.h"

namespace kestrova::app {

class SleepGuard : public RenderActivity {
 public:
  void full_render_started() override;
  void full_render_ended(const core::Result<std::string>& outcome, bool cancelled) override;

  // Whether the system's sleep is held now.
  bool holding() const;

 private:
  mutable std::mutex mutex_;
  int running_ = 0;
  std::optional<platform::SleepInhibitor> hold_;
};

}  // namespace kestrova::app
