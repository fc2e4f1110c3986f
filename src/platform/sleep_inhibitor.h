#pragma once
// Keeping the computer awake while a long render runs: a hold on the system's sleep, released
// when its owner goes away (or Kestrova dies). Linux asks logind; macOS takes a power assertion.

#include <memory>
#include <optional>
#include <string>

namespace kestrova::platform {

class SleepInhibitor {
 public:
  // Takes a hold on sleep and idle suspend, for the reason `why` that the desktop shows. Nothing
  // when the system offers no way (no logind, no system bus): the render goes on regardless.
  static std::optional<SleepInhibitor> take(const std::string& why);

  SleepInhibitor(SleepInhibitor&&) noexcept;
  SleepInhibitor& operator=(SleepInhibitor&&) noexcept;
  ~SleepInhibitor();

  struct Hold;

 private:
  explicit SleepInhibitor(std::unique_ptr<Hold> hold);
  std::unique_ptr<Hold> hold_;
};

}  // namespace kestrova::platform
