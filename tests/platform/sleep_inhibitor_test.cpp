// The hold on the system's sleep: asked of logind with our reason, kept exactly as long as its
// owner lives, and nothing (no error, no wait) where there is no system bus.

#include <gtest/gtest.h>

#include "platform/sleep_inhibitor.h"
#include "support/environment_scope.h"
#include "support/fake_logind.h"

namespace kestrova::platform {
namespace {

TEST(SleepInhibitor, HoldsSleepAndIdleWithItsReasonUntilReleased) {
  test_support::FakeLogind logind;
  if (!logind.running()) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
  {
    auto hold = SleepInhibitor::take("Kestrova is rendering a video");
    ASSERT_TRUE(hold.has_value());
    ASSERT_EQ(logind.calls().size(), 1u);
    auto call = logind.calls().front();
    EXPECT_EQ(call.what, "sleep:idle");
    EXPECT_EQ(call.who, "Kestrova");
    EXPECT_EQ(call.why, "Kestrova is rendering a video");
    EXPECT_EQ(call.mode, "block");
    EXPECT_EQ(logind.held_locks(1), 1);
    SleepInhibitor moved = std::move(*hold);
    hold.reset();
    EXPECT_EQ(logind.held_locks(1), 1) << "moving the hold keeps it";
  }
  EXPECT_EQ(logind.held_locks(0), 0);
}

TEST(SleepInhibitor, NothingWithoutASystemBus) {
  test_support::EnvironmentScope bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus");
  EXPECT_FALSE(SleepInhibitor::take("Kestrova is rendering a video").has_value());
}

}  // namespace
}  // namespace kestrova::platform
