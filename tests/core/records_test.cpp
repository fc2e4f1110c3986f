// The records are written as compact JSON with their keys in a fixed order; the page reads these
// exact texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/json.h"
#include "core/records.h"

namespace kestrova::core {
namespace {

// NaN and the infinities have no JSON number form. They serve only as inputs whose expected text
// is null, since a NaN would never compare equal to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Takes the same two steps for each record: the to_json overload chosen by the record's type
// builds the JSON value, then to_json_text turns it into text. Comparing that text, not the parsed
// value, is what lets the tests notice a changed key order, extra white space or a different
// number form.
template <typename Record>
std::string written(const Record& record) {
  return to_json_text(to_json(record));
}

TEST(SystemCapabilitiesRecord, IsWrittenWithItsKeysInOrder) {
  EXPECT_EQ(written(SystemCapabilities{"macos", "aarch64", true, "Apple M2 Pro"}),
            R"({"os":"macos","arch":"aarch64","has_apple_silicon":true,"chip_name":"Apple M2 Pro"})");
  // An empty chip name is still written as "", so the key is present whether or not a name is
  // known.
  EXPECT_EQ(written(SystemCapabilities{"linux", "x86_64", false, ""}),
            R"({"os":"linux","arch":"x86_64","has_apple_silicon":false,"chip_name":""})");
}

// One record with the full text it must produce. The label becomes part of the test's name, so it
// may hold only letters, digits and underscores and must be unique within the suite.
struct VideoMetadataCase {
  const char* label;
  VideoMetadata record;
  const char* expected;
};

class VideoMetadataRecord : public ::testing::TestWithParam<VideoMetadataCase> {};

// The written std::string is compared with the expected C string by content, so a difference of a
// single character fails the case.
TEST_P(VideoMetadataRecord, IsWrittenExactly) { EXPECT_EQ(written(GetParam().record), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoMetadataRecord,
    ::testing::Values(
        VideoMetadataCase{
            "typical",
            {"holiday.mov", "/Volumes/Media/holiday.mov", 1048576, 12.5, 30000.0 / 1001.0, 1920, 1080, "h264"},
            R"({"name":"holiday.mov","path":"/Volumes/Media/holiday.mov","size":1048576,)"
            R"("duration":12.5,"fps":29.97002997002997,"width":1920,"height":1080,"codec":"h264"})"},
        // Whole reals keep their fraction so that they stay reals; integers stay plain digits.
        VideoMetadataCase{"whole_reals_and_zero_integers",
                          {"a.mp4", "a.mp4", 0, 60.0, 25.0, 0, 0, "h264"},
                          R"({"name":"a.mp4","path":"a.mp4","size":0,"duration":60.0,"fps":25.0,)"
                          R"("width":0,"height":0,"codec":"h264"})"},
        VideoMetadataCase{"size_just_over_4_gib",
                          {"big.mov", "/big.mov", 4294967296ULL, 1.0, 24.0, 3840, 2160, "prores"},
                          R"({"name":"big.mov","path":"/big.mov","size":4294967296,"duration":1.0,"fps":24.0,)"
                          R"("width":3840,"height":2160,"codec":"prores"})"},
        VideoMetadataCase{"largest_values",
                          {"x", "x", std::numeric_limits<std::uint64_t>::max(), 0.1, 0.0,
                           std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max(), "x"},
                          R"({"name":"x","path":"x","size":18446744073709551615,"duration":0.1,"fps":0.0,)"
                          R"("width":4294967295,"height":4294967295,"codec":"x"})"},
        VideoMetadataCase{
            "non_finite_reals_are_null",
            {"n", "n", 1, kNaN, kInfinity, 1, 1, "h264"},
            R"({"name":"n","path":"n","size":1,"duration":null,"fps":null,"width":1,"height":1,"codec":"h264"})"},
        VideoMetadataCase{"escaped_texts",
                          {"say \"hi\"\\\n.mp4", "/tmp/tab\there\x01.mp4", 7, -1.5, -0.25, 2, 2, "h264"},
                          R"({"name":"say \"hi\"\\\n.mp4","path":"/tmp/tab\there\u0001.mp4","size":7,)"
                          R"("duration":-1.5,"fps":-0.25,"width":2,"height":2,"codec":"h264"})"},
        // Other characters are written as UTF-8, not as \u escapes.
        VideoMetadataCase{
            "unicode_kept_as_utf8",
            {"Caf\xC3\xA9 \xE2\x9C\x93.mp4", "/v/Caf\xC3\xA9 \xE2\x9C\x93.mp4", 3, 2.0, 50.0, 4, 4, "hevc"},
            "{\"name\":\"Caf\xC3\xA9 \xE2\x9C\x93.mp4\",\"path\":\"/v/Caf\xC3\xA9 \xE2\x9C\x93.mp4\","
            "\"size\":3,\"duration\":2.0,\"fps\":50.0,\"width\":4,\"height\":4,\"codec\":\"hevc\"}"},
        // A path that is not valid UTF-8 cannot travel as JSON text: each bad byte becomes U+FFFD
        // and writing still succeeds.
        VideoMetadataCase{"invalid_utf8_replaced",
                          {"a\xFF"
                           "b.mp4",
                           "/x/a\xFF"
                           "b\xC3.mp4",
                           1, 1.0, 1.0, 1, 1, "h264"},
                          "{\"name\":\"a\xEF\xBF\xBD"
                          "b.mp4\",\"path\":\"/x/a\xEF\xBF\xBD"
                          "b\xEF\xBF\xBD.mp4\","
                          "\"size\":1,\"duration\":1.0,\"fps\":1.0,\"width\":1,\"height\":1,\"codec\":\"h264\"}"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// The duration is a real and keeps its fraction as 3.0, while the two output sizes are integers
// and are written as plain digits.
TEST(PreviewOutputRecord, IsWrittenWithItsKeysInOrder) {
  EXPECT_EQ(written(PreviewOutput{"/tmp/kestrova_preview_1/original_3s.mp4", "/tmp/kestrova_preview_1/enhanced_3s.mp4",
                                  3.0, 1280, 960}),
            R"({"original_path":"/tmp/kestrova_preview_1/original_3s.mp4",)"
            R"("enhanced_path":"/tmp/kestrova_preview_1/enhanced_3s.mp4","duration":3.0,)"
            R"("output_width":1280,"output_height":960})");
}

// A progress record beside its exact text. The label names the test, under the same limits as in
// VideoMetadataCase.
struct RenderProgressCase {
  const char* label;
  RenderProgress record;
  const char* expected;
};

class RenderProgressRecord : public ::testing::TestWithParam<RenderProgressCase> {};

// Checks whole texts, so a key that vanished because its value was zero or not finite would fail
// here too.
TEST_P(RenderProgressRecord, IsWrittenExactly) { EXPECT_EQ(written(GetParam().record), GetParam().expected); }

// The values stand for stage, percent, current_frame, total_frames, fps, eta_seconds and
// reused_frames, in that order. Most cases leave out the last one, which shows that reused_frames
// is written as 0 when nobody sets it. The last case sets the four integer fields to 4294967295,
// the largest unsigned 32-bit value, which a signed 32-bit conversion would turn negative.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderProgressRecord,
    ::testing::Values(
        RenderProgressCase{"counts_are_integers_even_when_zero",
                           {"Extracting frames...", 5.0, 0, 0, 0.0, 0},
                           R"({"stage":"Extracting frames...","percent":5.0,"current_frame":0,"total_frames":0,)"
                           R"("fps":0.0,"eta_seconds":0,"reused_frames":0})"},
        RenderProgressCase{"fractions_kept_in_shortest_form",
                           {"Upscaling frames...", 42.857142857142854, 30, 70, 2.5, 17},
                           R"({"stage":"Upscaling frames...","percent":42.857142857142854,"current_frame":30,)"
                           R"("total_frames":70,"fps":2.5,"eta_seconds":17,"reused_frames":0})"},
        RenderProgressCase{"non_finite_fps_is_null_and_other_keys_stay",
                           {"Interpolating...", 50.0, 1, 2, kNaN, 3},
                           R"({"stage":"Interpolating...","percent":50.0,"current_frame":1,"total_frames":2,)"
                           R"("fps":null,"eta_seconds":3,"reused_frames":0})"},
        RenderProgressCase{
            "infinities_are_null",
            {"s", kInfinity, 0, 0, -kInfinity, 0},
            R"({"stage":"s","percent":null,"current_frame":0,"total_frames":0,"fps":null,"eta_seconds":0,)"
            R"("reused_frames":0})"},
        RenderProgressCase{"stage_with_quote_backslash_and_line_break",
                           {"a \"b\" c\\d\ne\r", 100.0, 4294967295u, 4294967295u, 0.001, 4294967295u, 4294967295u},
                           R"({"stage":"a \"b\" c\\d\ne\r","percent":100.0,"current_frame":4294967295,)"
                           R"("total_frames":4294967295,"fps":0.001,"eta_seconds":4294967295,)"
                           R"("reused_frames":4294967295})"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// Every written real reads back to the same value.
TEST(RecordReals, ReadBackToTheSameValue) {
  // The list mixes fractions that binary cannot hold exactly, such as 0.1 and 1.0 / 3.0, with the
  // ends of the double range: 5e-324 is the smallest positive subnormal and 1.7976931348623157e308
  // the largest finite value.
  for (double value : {0.1, 1.0 / 3.0, 29.97, 30000.0 / 1001.0, 123456789.123, 5e-324, 1.7976931348623157e308}) {
    // The same value goes into percent and fps, so both real fields of the record make the trip
    // through text and back.
    Json parsed = Json::parse(written(RenderProgress{"", value, 0, 0, value, 0}));
    // The comparison is exact, with no tolerance. A writer that rounded to, say, six digits would
    // turn 123456789.123 into another number and fail here.
    EXPECT_EQ(parsed["percent"].get<double>(), value);
    EXPECT_EQ(parsed["fps"].get<double>(), value);
  }
}

// A result that is a bare value (the finished output path) is written as a JSON string.
TEST(CommandResults, BareTextAndNullAreNotWrappedInObjects) {
  // The quotes inside the raw literal belong to the expected text: a bare string is a complete
  // JSON document only with them. The slashes are written as they are, without a backslash.
  EXPECT_EQ(to_json_text(Json("/out/holiday_kestrova_vhs_2x.mp4")), R"("/out/holiday_kestrova_vhs_2x.mp4")");
  // A result without a value becomes the word null, unquoted, which a reader can tell apart from
  // an empty string.
  EXPECT_EQ(to_json_text(Json(nullptr)), "null");
}

}  // namespace
}  // namespace kestrova::core
