/*
 * Creates a power assertion against idle sleep and leaves its release to the Hold's destructor, so
 * it ends with the SleepInhibitor that owns it.
 */
#include <IOKit/pwr_mgt/IOPMLib.h>

#include "platform/sleep_inhibitor.h"

namespace kestrova::platform {

// A power assertion that keeps the system from idle sleep until it is released.
struct SleepInhibitor::Hold {
  // While this is the null id, the destructor has nothing to release.
  IOPMAssertionID assertion = kIOPMNullAssertionID;
  ~Hold() {
    if (assertion != kIOPMNullAssertionID) IOPMAssertionRelease(assertion);
  }
};

std::optional<SleepInhibitor> SleepInhibitor::take(const std::string& why) {
  CFStringRef reason = CFStringCreateWithCString(kCFAllocatorDefault, why.c_str(), kCFStringEncodingUTF8);
  // Made before the call, which writes the id straight into it. Moving a SleepInhibitor passes on
  // only the pointer, so the assertion is released once.
  auto hold = std::make_unique<Hold>();
  IOReturn taken = IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleSystemSleep, kIOPMAssertionLevelOn,
                                               reason, &hold->assertion);
  CFRelease(reason);
  if (taken != kIOReturnSuccess) return std::nullopt;
  return SleepInhibitor(std::move(hold));
}

SleepInhibitor::SleepInhibitor(std::unique_ptr<Hold> hold) : hold_(std::move(hold)) {}
SleepInhibitor::SleepInhibitor(SleepInhibitor&&) noexcept = default;
SleepInhibitor& SleepInhibitor::operator=(SleepInhibitor&&) noexcept = default;
SleepInhibitor::~SleepInhibitor() = default;

}  // namespace kestrova::platform
