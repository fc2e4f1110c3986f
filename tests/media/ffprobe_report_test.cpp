// ffprobe's report is read strictly: the named keys are typed and may occur once per object,
// every other key is ignored, and null counts as absent.

#include <gtest/gtest.h>

#include <string>

#include "media/ffprobe_report.h"

namespace kestrova::media {
namespace {

// Tests the parser alone, on report text held in memory, with no child process or file. Two tables
// share this type: one of reports that must be read and one of reports that must be refused with a
// description. The tests after them look at the parsed fields, at the difference between absent
// and empty, and at what the error texts name. Values are checked here as ffprobe wrote them;
// choosing a stream and working out rates belong to a later step.
struct ReportCase {
  const char* label;
  std::string report;
};

class AcceptedReports : public ::testing::TestWithParam<ReportCase> {};
// A separate class because each table is tied to a suite: with a single class, every report would
// run through both tests.
class RejectedReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(AcceptedReports, AreRead) {
  auto parsed = parse_ffprobe_report(GetParam().report);
  // When the parse succeeds, the text after << is not evaluated, so error() is called only on a
  // failed result.
  EXPECT_TRUE(parsed.ok()) << parsed.error();
}

TEST_P(RejectedReports, AreErrorsWithADescription) {
  auto parsed = parse_ffprobe_report(GetParam().report);
  ASSERT_FALSE(parsed.ok());
  EXPECT_FALSE(parsed.error().empty());
}

// What lies under an unknown key is not held to the rules: "tags" may repeat "width" or give it as
// text, and a file name may hold bytes that are not UTF-8. 4294967295 is the largest value of 32
// bits and still fits. The 200000 nested arrays show that skipping a value must not use up the
// call stack, as one recursive call per level could.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedReports,
    ::testing::Values(
        ReportCase{"empty_object", "{}"}, ReportCase{"white_space_around", " \n\t{}\n\n "},
        ReportCase{"nulls_are_absent", R"({"streams":null,"format":null})"},
        ReportCase{"null_fields",
                   R"({"streams":[{"width":null,"height":null,"codec_name":null,"duration":null,)"
                   R"("r_frame_rate":null,"avg_frame_rate":null,"field_order":null}],"format":{"duration":null}})"},
        ReportCase{"unknown_keys_everywhere",
                   R"({"programs":[],"streams":[{"index":0,"width":2,"height":2,"tags":{"width":"x","width":"y"},)"
                   R"("disposition":{"default":1,"default":0},"side_data_list":[{"width":"z"}]}],)"
                   R"("format":{"filename":"a.mp4","tags":{"duration":5,"duration":6}},"chapters":{"streams":1}})"},
        ReportCase{"unknown_key_repeated", R"({"programs":[],"programs":[]})"},
        ReportCase{"largest_width", R"({"streams":[{"width":4294967295,"height":0}]})"},
        ReportCase{"not_utf8_file_name", "{\"format\":{\"filename\":\"caf\xE9.mov\",\"duration\":\"2.0\"}}"},
        ReportCase{"same_key_in_two_streams", R"({"streams":[{"width":1,"height":1},{"width":2,"height":2}]})"},
        ReportCase{"deep_nesting_under_an_unknown_key", R"({"streams":[{"width":2,"height":2,"tags":)" +
                                                            std::string(200000, '[') + std::string(200000, ']') +
                                                            "}]}"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// Many rows sit one step beyond an accepted one: 4294967296 is one more than 32 bits hold, and
// 640.0 is refused although its value is whole. 1e400 is too large for a double. A repeated key is
// an error even when both values are null, so duplicates are judged by the key and not by whether
// a value was stored. Deep nesting under "width" has to end in an ordinary error, not a crash.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedReports,
    ::testing::Values(ReportCase{"empty_output", ""}, ReportCase{"only_white_space", " \n"},
                      ReportCase{"not_json", "Invalid data found when processing input"},
                      ReportCase{"truncated", R"({"streams":[)"}, ReportCase{"trailing_object", "{} {}"},
                      ReportCase{"trailing_text", "{}x"}, ReportCase{"root_array", "[]"},
                      ReportCase{"root_string", R"("report")"}, ReportCase{"root_null", "null"},
                      ReportCase{"streams_object", R"({"streams":{}})"},
                      ReportCase{"stream_number", R"({"streams":[5]})"}, ReportCase{"format_array", R"({"format":[]})"},
                      ReportCase{"width_string", R"({"streams":[{"width":"640","height":480}]})"},
                      ReportCase{"width_real", R"({"streams":[{"width":640.0,"height":480}]})"},
                      ReportCase{"width_negative", R"({"streams":[{"width":-1,"height":480}]})"},
                      ReportCase{"width_too_big", R"({"streams":[{"width":4294967296,"height":480}]})"},
                      ReportCase{"width_overflowing_real", R"({"streams":[{"width":1e400,"height":1}]})"},
                      ReportCase{"width_deeply_nested", R"({"streams":[{"width":)" + std::string(200000, '[') +
                                                            std::string(200000, ']') + "}]}"},
                      ReportCase{"height_boolean", R"({"streams":[{"width":1,"height":true}]})"},
                      ReportCase{"codec_number", R"({"streams":[{"codec_name":264}]})"},
                      ReportCase{"rate_number", R"({"streams":[{"avg_frame_rate":30}]})"},
                      ReportCase{"field_order_boolean", R"({"streams":[{"field_order":false}]})"},
                      ReportCase{"stream_duration_number", R"({"streams":[{"duration":1.5}]})"},
                      ReportCase{"format_duration_number", R"({"format":{"duration":12.5}})"},
                      ReportCase{"duplicate_width", R"({"streams":[{"width":1,"width":2,"height":3}]})"},
                      ReportCase{"duplicate_codec",
                                 R"({"streams":[{"codec_name":"h264","width":1,"height":1,"codec_name":"hevc"}]})"},
                      ReportCase{"duplicate_streams", R"({"streams":[],"streams":[]})"},
                      ReportCase{"duplicate_format", R"({"format":{},"format":{}})"},
                      ReportCase{"duplicate_format_duration", R"({"format":{"duration":"1","duration":"2"}})"},
                      ReportCase{"duplicate_null_width", R"({"streams":[{"width":null,"width":null}]})"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST(ReportValues, AreReadIntoTheirFields) {
  // The audio stream has no size and comes first, which shows that streams keep their order and
  // that a missing field stays unset instead of taking a value from the next stream.
  auto parsed = parse_ffprobe_report(
      R"({"streams":[{"codec_name":"aac","duration":"9.0"},)"
      R"({"width":1280,"height":720,"codec_name":"hevc","duration":"8.5","r_frame_rate":"24000/1001",)"
      R"("avg_frame_rate":"0/0","field_order":"tt"}],"format":{"duration":"9.1"}})");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const FFprobeOutput& report = parsed.value();
  // Fatal checks guard the accesses that follow: the list must be present before it is used, and
  // hold two streams before both are taken.
  ASSERT_TRUE(report.streams.has_value());
  ASSERT_EQ(report.streams->size(), 2u);
  const FFprobeStream& audio = report.streams->at(0);
  EXPECT_FALSE(audio.width.has_value());
  EXPECT_EQ(audio.codec_name, "aac");
  const FFprobeStream& video = report.streams->at(1);
  EXPECT_EQ(video.width, 1280u);
  EXPECT_EQ(video.height, 720u);
  EXPECT_EQ(video.codec_name, "hevc");
  // Durations and rates stay text at this stage, so even "0/0" is kept as it is and not treated as
  // missing.
  EXPECT_EQ(video.duration, "8.5");
  EXPECT_EQ(video.r_frame_rate, "24000/1001");
  EXPECT_EQ(video.avg_frame_rate, "0/0");
  EXPECT_EQ(video.field_order, "tt");
  ASSERT_TRUE(report.format.has_value());
  EXPECT_EQ(report.format->duration, "9.1");
}

TEST(ReportValues, AbsentAndNullAreTheSame) {
  auto absent = parse_ffprobe_report("{}");
  auto null = parse_ffprobe_report(R"({"streams":null,"format":null})");
  ASSERT_TRUE(absent.ok() && null.ok());
  EXPECT_FALSE(absent.value().streams.has_value());
  EXPECT_FALSE(null.value().streams.has_value());
  EXPECT_FALSE(null.value().format.has_value());
  // An empty list and an empty object are present values, unlike null: the optionals are set, and
  // only what they contain is missing.
  auto empty = parse_ffprobe_report(R"({"streams":[],"format":{}})");
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty.value().streams.has_value());
  EXPECT_TRUE(empty.value().streams->empty());
  ASSERT_TRUE(empty.value().format.has_value());
  EXPECT_FALSE(empty.value().format->duration.has_value());
}

// A syntax error is described with its line and column.
TEST(ReportSyntaxErrors, NameTheLineAndColumn) {
  auto parsed = parse_ffprobe_report("{\n    \"streams\": [\n        {\"width\": 1,,}\n    ]\n}\n");
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("line 3"), std::string::npos) << parsed.error();
  EXPECT_NE(parsed.error().find("column 21"), std::string::npos) << parsed.error();
}

// Type and duplicate errors say which key is wrong.
TEST(ReportValueErrors, NameTheKey) {
  // The first report has a wrong type and the second a repeated key, so both kinds of error must
  // name "width".
  for (const char* report :
       {R"({"streams":[{"width":"640","height":480}]})", R"({"streams":[{"width":1,"width":2,"height":3}]})"}) {
    auto parsed = parse_ffprobe_report(report);
    ASSERT_FALSE(parsed.ok()) << report;
    EXPECT_NE(parsed.error().find("width"), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace kestrova::media
