// Text from outside (file names, tool output) is decoded with each maximal invalid subpart
// replaced by one U+FFFD, and trimmed by the Unicode White_Space property.

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"

namespace kestrova::core {
namespace {

// Being a literal, it joins with the literals next to it, so "a" R_ "b" is one string. The breaks
// between the pieces also end the hex escapes, which would otherwise take in a following "b".
#define R_ "\xEF\xBF\xBD"  // U+FFFD as UTF-8

// The texts are std::string, not C strings, so that a case can hold a NUL byte; that case passes
// its length of 3 explicitly, or the text would end after "a".
struct DecodeCase {
  const char* label;
  std::string bytes;
  std::string decoded;
};

class LossyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LossyDecoding, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(decode_utf8_lossy(GetParam().bytes), GetParam().decoded);
  // Decoding must leave valid text untouched and change invalid text, so validity has to agree
  // with whether the bytes came back unchanged.
  EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().bytes == GetParam().decoded);
  // Whatever the input, the decoded text must itself be valid.
  EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(GetParam().bytes)));
}

// The number of replacements depends on how far a sequence could still have been valid. E2 82 is
// the start of a real three-byte character, so cut short it gives one U+FFFD. In E0 80 AF the 80
// cannot follow E0, so the lead byte fails alone and the two stray continuation bytes fail one by
// one, giving three. Surrogates and values above U+10FFFF break at their second byte in the same
// way.
INSTANTIATE_TEST_SUITE_P(Cases, LossyDecoding,
                         ::testing::Values(DecodeCase{"empty", "", ""},
                                           DecodeCase{"ascii", "Apple M1 Pro", "Apple M1 Pro"},
                                           DecodeCase{"nul_kept", std::string("a\0b", 3), std::string("a\0b", 3)},
                                           DecodeCase{"two_three_four_byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC",
                                                      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC"},
                                           DecodeCase{"lone_ff",
                                                      "a\xFF"
                                                      "b",
                                                      "a" R_ "b"},
                                           DecodeCase{"lone_continuation", "\x80", R_},
                                           DecodeCase{"truncated_three_byte_at_end", "x\xE2\x82", "x" R_},
                                           DecodeCase{"truncated_three_byte_then_ascii", "\xE2\x82x", R_ "x"},
                                           DecodeCase{"truncated_four_byte", "\xF0\x9F\x98", R_},
                                           DecodeCase{"overlong_two_byte", "\xC0\xAF", R_ R_},
                                           DecodeCase{"overlong_three_byte", "\xE0\x80\xAF", R_ R_ R_},
                                           DecodeCase{"surrogate", "\xED\xA0\x80", R_ R_ R_},
                                           DecodeCase{"beyond_u10ffff", "\xF4\x90\x80\x80", R_ R_ R_ R_},
                                           DecodeCase{"f5_lead", "\xF5\x80", R_ R_},
                                           DecodeCase{"largest_code_point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                                           DecodeCase{"latin1_file_name",
                                                      "Cr\xE8me br\xFBl\xE9"
                                                      ".mov",
                                                      "Cr" R_ "me br" R_ "l" R_ ".mov"}),
                         [](const auto& test_case) { return std::string(test_case.param.label); });

struct TrimCase {
  const char* label;
  std::string text;
  std::string trimmed;
};

class WhiteSpaceTrim : public ::testing::TestWithParam<TrimCase> {};

// The result is turned into a std::string before it is compared, so both sides have the same type
// and are compared by content.
TEST_P(WhiteSpaceTrim, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(std::string(trim_unicode_whitespace(GetParam().text)), GetParam().trimmed);
}

// Trimming has to work on whole code points, not bytes: em space is E2 80 83 and is removed, while
// zero width space is E2 80 8B and stays, though the first two bytes are equal. Next line and
// no-break space also take two bytes each, so a test for ASCII spaces alone would miss them. Text
// made up only of white space becomes empty, and runs of spaces between words keep their length.
// In the last case the outer spaces go, but the U+FFFD left by decoding remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhiteSpaceTrim,
    ::testing::Values(TrimCase{"brand_with_spaces_and_line_feed", "   Apple M3 Max\n", "Apple M3 Max"},
                      TrimCase{"inner_spaces_kept", "\tIntel(R)  Core(TM)\r\n", "Intel(R)  Core(TM)"},
                      TrimCase{"only_line_feed", "\n", ""}, TrimCase{"empty", "", ""},
                      TrimCase{"ascii_controls",
                               "\x0B\x0C"
                               "x\x09\x0D",
                               "x"},
                      TrimCase{"next_line_and_no_break_space", "\xC2\x85\xC2\xA0x\xC2\xA0", "x"},
                      TrimCase{"ideographic_and_em_space", "\xE3\x80\x80\xE2\x80\x83x\xE2\x80\xA8\xE2\x80\xA9", "x"},
                      TrimCase{"narrow_no_break_and_medium_math", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
                      // Not White_Space: zero width space, the Mongolian vowel separator, information separators.
                      TrimCase{"zero_width_space_kept", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
                      TrimCase{"mongolian_vowel_separator_kept", "x\xE1\xA0\x8E", "x\xE1\xA0\x8E"},
                      TrimCase{"information_separator_kept", "\x1Cx\x1F", "\x1Cx\x1F"},
                      TrimCase{"replacement_character_kept", " " R_ " ", R_}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

}  // namespace
}  // namespace kestrova::core
