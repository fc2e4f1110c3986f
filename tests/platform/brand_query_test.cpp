// The brand-string query: the program's standard output, untouched, when it succeeds.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/brand_query.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::platform {
namespace {

using test_support::TempFolder;

// expected keeps empty text apart from none: a run that succeeds silently gives the first, a
// failed run the second.
struct QueryCase {
  const char* label;
  const char* script;
  std::optional<std::string> expected;
};

class BrandQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(BrandQuery, GivesTheOutputOfASuccessfulRun) {
  TempFolder folder;
  // A script takes the place of the real sysctl, so the result does not depend on the machine.
  test_support::write_program(folder / "sysctl", GetParam().script);
  EXPECT_EQ(query_brand_string((folder / "sysctl").string()), GetParam().expected);
}

// The first script prints its arguments, each followed by a bar, and then their number, which
// proves that exactly two are passed. Two scripts print a usable brand and then fail: a nonzero
// exit or a signal discards that text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrandQuery,
    ::testing::Values(QueryCase{"asks_for_the_brand_string", "printf '%s|' \"$@\"; printf '%s' \"$#\"",
                                "-n|machdep.cpu.brand_string|2"},
                      QueryCase{"output_untrimmed", "printf '  Apple M1\\n'", "  Apple M1\n"},
                      QueryCase{"success_without_output", "echo 'noise' >&2", ""},
                      QueryCase{"nonzero_exit_with_text", "printf 'Apple M1\\n'; exit 1", std::nullopt},
                      QueryCase{"killed", "printf 'Apple M1\\n'; kill -9 $$", std::nullopt}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST(BrandQuery, MissingProgramGivesNone) {
  TempFolder folder;
  // A program that cannot start is reported like a failed run.
  EXPECT_EQ(query_brand_string((folder / "sysctl").string()), std::nullopt);
}

// A bare name is looked up along the search path.
TEST(BrandQuery, BareNameIsFoundOnTheSearchPath) {
  TempFolder folder;
  test_support::write_program(folder / "sysctl", "printf 'Apple M4'");
  // The search path holds just this folder, so an installed sysctl cannot be picked instead.
  test_support::EnvironmentScope path("PATH", folder.path().string());
  EXPECT_EQ(query_brand_string("sysctl"), "Apple M4");
}

}  // namespace
}  // namespace kestrova::platform
