// The processor name shown while rendering: the system's brand text, trimmed, or the platform's
// fallback label when there is nothing to show.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "media/chip_detection.h"
#include "platform/brand_query.h"
#include "platform/platform.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::media {
namespace {

using test_support::TempFolder;

// Checks how a processor name is made fit to show, first from brand text given directly, then from
// small scripts run in place of sysctl, and last on the real machine. In each case the brand goes
// through chip_name_from_brand. The tables write the fallback as an empty string and the test
// bodies swap in the label held here, so the rows need not know the platform they run on.
const std::string kFallback(platform::fallback_chip_name());

TEST(FallbackChipName, IsThePlatformsLabel) {
#if defined(__APPLE__)
  EXPECT_EQ(kFallback, "Apple Silicon");
#else
  EXPECT_EQ(kFallback, "CPU");
#endif
}

struct BrandCase {
  const char* label;
  std::optional<std::string> brand;
  std::string expected;  // empty: the fallback label
};

class ChipNameFromBrand : public ::testing::TestWithParam<BrandCase> {};

TEST_P(ChipNameFromBrand, TrimsTheBrandOrFallsBack) {
  const BrandCase& c = GetParam();
  EXPECT_EQ(chip_name_from_brand(c.brand), c.expected.empty() ? kFallback : c.expected);
}

// Trimming covers Unicode spaces: C2 A0 and E3 80 80 are U+00A0 and U+3000, so together with a tab
// they leave nothing and the fallback applies. A byte that is not UTF-8 becomes U+FFFD, which
// counts as text, so a lone FF does not fall back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChipNameFromBrand,
    ::testing::Values(BrandCase{"none", std::nullopt, ""},
                      BrandCase{"leading_spaces_trailing_line_feed", "   Apple M1 Pro\n", "Apple M1 Pro"},
                      BrandCase{"cpuinfo_style", " Intel(R) Xeon(R) CPU @ 2.20GHz", "Intel(R) Xeon(R) CPU @ 2.20GHz"},
                      BrandCase{"only_line_feed", "\n", ""}, BrandCase{"empty", "", ""},
                      BrandCase{"only_unicode_spaces", "\xC2\xA0\xE3\x80\x80\t", ""},
                      BrandCase{"invalid_byte_replaced", "Apple\xFF M2\n", "Apple\xEF\xBF\xBD M2"},
                      BrandCase{"only_invalid_byte", "\xFF", "\xEF\xBF\xBD"},
                      BrandCase{"inner_line_feed_kept", "Apple\nM3\n", "Apple\nM3"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// The whole decision as it runs on a Mac, with stand-ins for `sysctl`.
struct SysctlCase {
  const char* label;
  const char* script;
  std::string expected;  // empty: the fallback label
};

class ChipFromSysctl : public ::testing::TestWithParam<SysctlCase> {};

TEST_P(ChipFromSysctl, GivesTheNameShownToTheUser) {
  TempFolder folder;
  test_support::write_program(folder / "sysctl", GetParam().script);
  // The full path of the script is passed, so the system's own sysctl is not the one that runs.
  std::string chip = chip_name_from_brand(platform::query_brand_string((folder / "sysctl").string()));
  EXPECT_EQ(chip, GetParam().expected.empty() ? kFallback : GetParam().expected);
}

// Output counts only when the program exits with 0: two rows print a good name, then fail or die
// by a signal, and still expect the fallback. Text on standard error is not taken for a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChipFromSysctl,
    ::testing::Values(SysctlCase{"brand_with_spaces", "printf '  Apple M2 Max\\n'", "Apple M2 Max"},
                      SysctlCase{"nonzero_exit_with_text", "printf 'Apple M1\\n'; exit 1", ""},
                      SysctlCase{"killed", "printf 'Apple M1\\n'; kill -9 $$", ""},
                      SysctlCase{"only_line_feed", "printf '\\n'", ""},
                      SysctlCase{"unknown_key", "echo 'sysctl: unknown oid' >&2; exit 1", ""},
                      SysctlCase{"text_on_standard_error_only", "echo 'Apple M1' >&2", ""},
                      SysctlCase{"invalid_byte", "printf 'Apple \\377M4\\n'", "Apple \xEF\xBF\xBDM4"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// Instantiated tests are registered under the prefix "Cases/", so this plain test can share their
// suite name.
TEST(ChipFromSysctl, MissingProgramFallsBack) {
  TempFolder folder;
  EXPECT_EQ(chip_name_from_brand(platform::query_brand_string((folder / "sysctl").string())), kFallback);
}

// On this machine the name comes from the system every time and is never empty.
TEST(DetectHardwareChip, ReportsTheSystemsBrand) {
  std::string chip = detect_hardware_chip();
  EXPECT_FALSE(chip.empty());
  // The brand differs between machines, so the expected name is built from the same two steps.
  EXPECT_EQ(chip, chip_name_from_brand(platform::processor_brand_text()));
}

}  // namespace
}  // namespace kestrova::media
