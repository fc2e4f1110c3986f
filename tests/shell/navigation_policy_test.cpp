/*
 * Runs choose_navigation over a table of addresses against one page origin and compares each
 * answer with the expected choice. The rows pin three outcomes: the application's own page is
 * allowed, web, mail and telephone addresses go outside, and the remaining addresses are ignored.
 */
#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

namespace kestrova::shell {
namespace {

TEST(NavigationPolicy, StaysOnTheOwnPageAndSendsWebAddressesOut) {
  constexpr const char* kOrigin = "kestrova://app";
  const std::pair<const char*, NavigationChoice> cases[] = {
      {"kestrova://app/index.html", NavigationChoice::Allow},
      {"kestrova://app/", NavigationChoice::Allow},
      {"kestrova://app", NavigationChoice::Allow},
      {"kestrova://app/index.html#settings", NavigationChoice::Allow},
      {"kestrova://app?x=1", NavigationChoice::Allow},
      {"kestrova://application/index.html", NavigationChoice::Ignore},  // another host
      {"kestrova://app.evil/index.html", NavigationChoice::Ignore},
      {"https://example.com/help", NavigationChoice::OpenExternally},
      {"http://example.com", NavigationChoice::OpenExternally},
      {"mailto:support@example.com", NavigationChoice::OpenExternally},
      {"tel:+15550100", NavigationChoice::OpenExternally},
      {"https://", NavigationChoice::Ignore},
      {"file:///etc/passwd", NavigationChoice::Ignore},
      {"about:blank", NavigationChoice::Ignore},
      {"data:text/html,<p>hi</p>", NavigationChoice::Ignore},
      {"javascript:alert(1)", NavigationChoice::Ignore},
      {"ftp://example.com/file", NavigationChoice::Ignore},
      {"", NavigationChoice::Ignore},
  };
  for (const auto& [uri, choice] : cases) EXPECT_EQ(choose_navigation(uri, kOrigin), choice) << uri;
}

}  // namespace
}  // namespace kestrova::shell
