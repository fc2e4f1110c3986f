/*
 * Feeds Range header values and file sizes to parse_byte_range and checks which of three outcomes
 * comes back: the whole file, a span with both ends included, or unsatisfiable. Expected and
 * actual results are turned into text before they are compared, so a failure prints readable
 * ranges next to the header that caused it.
 */
#include "shell/byte_range.h"

#include <gtest/gtest.h>

namespace kestrova::shell {
namespace {

struct Case {
  const char* header;
  std::uint64_t size;
  RangeRequest expected;
};

// The two alternatives without data are ruled out first, because std::get throws when the variant
// holds another type.
std::string describe(const RangeRequest& request) {
  if (std::holds_alternative<WholeFile>(request)) return "whole file";
  if (std::holds_alternative<Unsatisfiable>(request)) return "unsatisfiable";
  const auto& span = std::get<ByteSpan>(request);
  return std::to_string(span.first) + "-" + std::to_string(span.last);
}

// A suffix range counts back from the end: "-300" of 1000 bytes starts at 1000 - 300 = 700 and
// ends at 999, and "-5000" starts at 0. An empty file has no last byte, so even "0-" can't be
// satisfied.
TEST(ByteRange, ReadsTheOneRangeAPlayerAsksFor) {
  constexpr std::uint64_t kTwoGiB = 2ull << 30;
  const Case cases[] = {
      {"", 1000, WholeFile{}},
      {"bytes=0-", 1000, ByteSpan{0, 999}},
      {"bytes=0-0", 1000, ByteSpan{0, 0}},
      {"bytes=100-199", 1000, ByteSpan{100, 199}},
      {" bytes=100-199 ", 1000, ByteSpan{100, 199}},
      {"bytes= 100 - 199", 1000, ByteSpan{100, 199}},
      {"bytes=900-5000", 1000, ByteSpan{900, 999}},  // the end is clipped to the file
      {"bytes=999-", 1000, ByteSpan{999, 999}},
      {"bytes=-1", 1000, ByteSpan{999, 999}},
      {"bytes=-300", 1000, ByteSpan{700, 999}},
      {"bytes=-5000", 1000, ByteSpan{0, 999}},
      {"bytes=2147483000-", kTwoGiB, ByteSpan{2147483000, kTwoGiB - 1}},  // beyond 32 bits
      {"bytes=1000-", 1000, Unsatisfiable{}},
      {"bytes=5000-6000", 1000, Unsatisfiable{}},
      {"bytes=-0", 1000, Unsatisfiable{}},
      {"bytes=0-", 0, Unsatisfiable{}},
      {"bytes=-10", 0, Unsatisfiable{}},
      // Headers a server may ignore: the whole file is sent.
      {"bytes=200-100", 1000, WholeFile{}},
      {"bytes=0-1,5-9", 1000, WholeFile{}},
      {"items=0-10", 1000, WholeFile{}},
      {"bytes=abc-", 1000, WholeFile{}},
      {"bytes=+5-10", 1000, WholeFile{}},
      {"bytes=5", 1000, WholeFile{}},
      {"bytes=-", 1000, WholeFile{}},
      {"bytes=99999999999999999999-", 1000, WholeFile{}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(describe(parse_byte_range(entry.header, entry.size)), describe(entry.expected))
        << "Range: \"" << entry.header << "\" of " << entry.size << " bytes";
  }
}

}  // namespace
}  // namespace kestrova::shell
