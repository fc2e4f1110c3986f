// Numbers read from ffprobe's texts and written into tool command lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "core/number_text.h"
#include "media/video_probe.h"

namespace kestrova::media {
namespace {

// Pins down number handling in both directions: text to optional doubles, and doubles to text or
// counts. The reading tests share one case type; each result is compared by same(), which can
// match NaN, and shown by shown() when it differs. Throughout, text that cannot be read gives an
// absent value, while a number too large for a double reads as infinity. The writing tests compare
// exact strings, because those end up as arguments of other programs.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seventeen significant digits tell any two different doubles apart, so a mismatch in the last bit
// is visible in the failure message.
std::string shown(const std::optional<double>& value) {
  if (!value) return "absent";
  // The longest %.17g result, with sign, point and exponent, is about 24 characters, well inside
  // the buffer.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", *value);
  return buffer;
}

// Same value, NaN included.
bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both sides have the same presence by now, so one empty side means both are empty and therefore
  // equal.
  if (!a) return true;
  // NaN never equals itself, so the comparison below would reject two NaNs.
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return *a == *b;
}

struct NumberCase {
  std::string text;
  std::optional<double> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NumberCase. Without it, failing parameters would be printed as raw bytes.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << '"' << c.text << "\" -> " << shown(c.expected); }

class DecimalText : public ::testing::TestWithParam<NumberCase> {};

// The whole text must be one number: a space, a newline or a second point makes it absent, not a
// partial read. Hexadecimal, digit separators and decimal commas are refused as well.
TEST_P(DecimalText, ReadsOnlyWholeFloatingPointLiterals) {
  auto read = core::parse_decimal(GetParam().text);
  EXPECT_TRUE(same(read, GetParam().expected)) << "got " << shown(read);
}

// Range is judged on the final value, not on the digits: a 1 with 400 zeros and e-100 is 1e300 and
// reads normally. Values too small become 0, while subnormal ones such as 1e-310 survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalText,
    ::testing::Values(
        NumberCase{"24", 24.0}, NumberCase{"0", 0.0}, NumberCase{"12.500000", 12.5}, NumberCase{"1e3", 1000.0},
        NumberCase{"1E3", 1000.0}, NumberCase{"2.5e-1", 0.25}, NumberCase{"1e+2", 100.0}, NumberCase{"+5", 5.0},
        NumberCase{"-5", -5.0}, NumberCase{".5", 0.5}, NumberCase{"5.", 5.0}, NumberCase{"-.5", -0.5},
        NumberCase{"007", 7.0}, NumberCase{"inf", kInfinity}, NumberCase{"-inf", -kInfinity},
        NumberCase{"Infinity", kInfinity}, NumberCase{"+INF", kInfinity}, NumberCase{"nan", kNaN},
        NumberCase{"NaN", kNaN}, NumberCase{"1e400", kInfinity}, NumberCase{"-1e400", -kInfinity},
        NumberCase{"1e-400", 0.0}, NumberCase{"4.9e-324", 4.9e-324}, NumberCase{"1e-310", 1e-310},
        NumberCase{"1" + std::string(400, '0') + "e-100", 1e300}, NumberCase{"0." + std::string(400, '0') + "1", 0.0},
        NumberCase{"", std::nullopt}, NumberCase{" 24", std::nullopt}, NumberCase{"24 ", std::nullopt},
        NumberCase{"24\n", std::nullopt}, NumberCase{"abc", std::nullopt}, NumberCase{"N/A", std::nullopt},
        NumberCase{".", std::nullopt}, NumberCase{"+", std::nullopt}, NumberCase{"-", std::nullopt},
        NumberCase{"e5", std::nullopt}, NumberCase{"1e", std::nullopt}, NumberCase{"1e+", std::nullopt},
        NumberCase{"--5", std::nullopt}, NumberCase{"+-5", std::nullopt}, NumberCase{"0x10", std::nullopt},
        NumberCase{"1_000", std::nullopt}, NumberCase{"1,5", std::nullopt}, NumberCase{"1.2.3", std::nullopt},
        NumberCase{"infinit", std::nullopt}, NumberCase{"in", std::nullopt}, NumberCase{"nan(1)", std::nullopt},
        NumberCase{"25/1", std::nullopt}, NumberCase{"\xD9\xA3", std::nullopt}));

// Too large for a double without an exponent, or with a negative one that does not bring it back
// into range: the value is infinite, as for "1e400".
TEST(DecimalTextOutOfRange, IsInfiniteWithoutAPositiveExponent) {
  for (const std::string& text :
       {"1" + std::string(400, '0'), "1" + std::string(400, '0') + "e-10", "-1" + std::string(400, '0') + ".5"}) {
    auto read = core::parse_decimal(text);
    // The value is dereferenced below, so an absent result must end the test here.
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_TRUE(std::isinf(*read)) << text << " read as " << *read;
    // The sign has to survive overflow, so the negative text must give negative infinity.
    EXPECT_EQ(std::signbit(*read), text.front() == '-') << text;
  }
}

class FrameRateText : public ::testing::TestWithParam<NumberCase> {};

// Both parts of a fraction must be above zero, but a plain number is taken as it reads. That is
// why "-3" gives -3 while "-30/1" is absent; callers still have to check the sign.
TEST_P(FrameRateText, IsAFractionOfPositiveNumbersOrAWholeNumber) {
  auto read = parse_frame_rate(GetParam().text);
  EXPECT_TRUE(same(read, GetParam().expected)) << "got " << shown(read);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRateText,
                         ::testing::Values(NumberCase{"30000/1001", 30000.0 / 1001.0}, NumberCase{"25/1", 25.0},
                                           NumberCase{"24000/1001", 24000.0 / 1001.0}, NumberCase{"120/1", 120.0},
                                           NumberCase{"1/2", 0.5}, NumberCase{"2.5e1/1", 25.0}, NumberCase{"24", 24.0},
                                           NumberCase{"29.97", 29.97}, NumberCase{"-3", -3.0},
                                           NumberCase{"inf/1", kInfinity}, NumberCase{"nan", kNaN},
                                           // A fraction with a part that is not above zero falls back to reading the
                                           // whole text, which never reads.
                                           NumberCase{"0/0", std::nullopt}, NumberCase{"0/1", std::nullopt},
                                           NumberCase{"1/0", std::nullopt}, NumberCase{"-30/1", std::nullopt},
                                           NumberCase{"30/-1", std::nullopt}, NumberCase{"nan/1", std::nullopt},
                                           NumberCase{" 24", std::nullopt}, NumberCase{"1/2/3", std::nullopt},
                                           NumberCase{"/", std::nullopt}, NumberCase{"25/", std::nullopt},
                                           NumberCase{"/25", std::nullopt}, NumberCase{"25 / 1", std::nullopt},
                                           NumberCase{"abc", std::nullopt}, NumberCase{"", std::nullopt}));

TEST(FrameRateText, AbsentTextIsAbsent) { EXPECT_FALSE(parse_frame_rate(std::nullopt).has_value()); }

// Comparing 17 digits shows that the division is done in double precision and not rounded to
// something like 29.97.
TEST(FrameRateText, NtscRateIsExact) { EXPECT_EQ(shown(parse_frame_rate("30000/1001")), "29.970029970029969"); }

struct TwoDecimalsCase {
  double value;
  const char* text;
};

TEST(TwoDecimals, AreWrittenForCommandLines) {
  const TwoDecimalsCase cases[] = {
      {5.0, "5.00"},
      {29.97002997, "29.97"},
      {0.0, "0.00"},
      {59.999, "60.00"},
      {0.004, "0.00"},
      {0.006, "0.01"},
      {120.0, "120.00"},
      {1234567.891, "1234567.89"},
      {2.675, "2.67"},
      {1.005, "1.00"},
      {30000.0 / 1001.0, "29.97"},
      {12.345678, "12.35"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::format_two_decimals(c.value), c.text) << c.value;
}

TEST(ShortestText, ReadsBackToTheSameValue) {
  EXPECT_EQ(core::format_shortest(60.0), "60");
  EXPECT_EQ(core::format_shortest(24000.0 / 1001.0), "23.976023976023978");
  EXPECT_EQ(core::format_shortest(0.1), "0.1");
  for (double value : {1.0 / 3.0, 30000.0 / 1001.0, 1e-7, 123456.789}) {
    // Exact equality is intended: the text may be short, but it must lead back to the identical
    // double.
    EXPECT_EQ(std::stod(core::format_shortest(value)), value);
  }
}

struct CountCase {
  double value;
  unsigned rounded;
  unsigned truncated;
};

// Negative values and NaN give 0, and values beyond the range give the largest count. The limits
// must be applied before the conversion, since converting an out-of-range double to unsigned is
// undefined in C++. At 4294967294.6 rounding reaches the maximum while truncating stays one below
// it.
TEST(Counts, RoundAndTruncateWithSaturation) {
  constexpr unsigned kMax = 4294967295u;
  const CountCase cases[] = {
      {0.0, 0, 0},
      {2.4999, 2, 2},
      {2.5, 3, 2},
      {2.9, 3, 2},
      {59.94, 60, 59},
      {89.91, 90, 89},
      {-0.4, 0, 0},
      {-3.0, 0, 0},
      {kNaN, 0, 0},
      {-kInfinity, 0, 0},
      {kInfinity, kMax, kMax},
      {4294967294.6, kMax, 4294967294u},
      {4294967295.0, kMax, kMax},
      {1e20, kMax, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::round_to_count(c.value), c.rounded) << c.value;
    EXPECT_EQ(core::truncate_to_count(c.value), c.truncated) << c.value;
  }
}

}  // namespace
}  // namespace kestrova::media
