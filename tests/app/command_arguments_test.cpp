// Arguments are taken from the JSON object strictly by type; the first bad one is an error that
// names the command and the key.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/command_arguments.h"
#include "core/json.h"

namespace kestrova::app {
namespace {

// Each value picks one ArgumentReader getter in read_as, so a table row can name a getter as plain
// data.
enum class Kind { Text, Real, Unsigned32, Boolean, OptionalText, OptionalReal };

// Reads `key` as `kind` and gives the value as JSON (null for an absent optional), or the error.
core::Result<core::Json> read_as(Kind kind, const ArgumentReader& reader, std::string_view key) {
  // The getters return results of different value types. The generic lambda is instantiated for
  // each of them and turns them all into one type, so a single test body can compare every kind.
  auto to_json_result = [](auto result) -> core::Result<core::Json> {
    // The error text is passed on as it is, because the test searches it for the command and the
    // key.
    if (!result) return core::make_error(result.error());
    const auto& value = result.value();
    // Decided at compile time: only an optional has has_value(), so plain strings, numbers and
    // booleans take the other branch. An empty optional becomes JSON null, which a row expects as
    // the text "null".
    if constexpr (requires { value.has_value(); }) {
      return value ? core::Json(*value) : core::Json(nullptr);
    } else {
      // The JSON number kind follows the C++ type, so the double read from 3 becomes the float 3.0
      // and an unsigned value stays an integer.
      return core::Json(value);
    }
  };
  switch (kind) {
    case Kind::Text:
      return to_json_result(reader.text(key));
    case Kind::Real:
      return to_json_result(reader.real(key));
    case Kind::Unsigned32:
      return to_json_result(reader.unsigned32(key));
    case Kind::Boolean:
      return to_json_result(reader.boolean(key));
    case Kind::OptionalText:
      return to_json_result(reader.optional_text(key));
    case Kind::OptionalReal:
      return to_json_result(reader.optional_real(key));
  }
  // Every listed kind returns inside the switch; this line only gives the function a result for a
  // value outside the enum. A new kind needs its own case above.
  return core::make_error("unreachable");
}

// One row of the type table. Both JSON fields are kept as text and parsed in the test body, so the
// number's spelling (2, 2.0 or 2e0) reaches the parser as written.
struct ArgumentCase {
  const char* label;
  Kind kind;
  // The argument object as the page sends it, with the value under "key".
  const char* arguments;
  // The value read, as JSON text; nullptr when the argument must be rejected.
  const char* expected;
};

// Holds no state of its own; it only carries the row to the test.
class ArgumentTypes : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTypes, AcceptOrRejectAsTheTypeTableSays) {
  const ArgumentCase& c = GetParam();
  core::Json arguments = core::Json::parse(c.arguments);
  ArgumentReader reader("render_preview", arguments);
  core::Result<core::Json> read = read_as(c.kind, reader, "key");
  // A null pointer means rejection, while the text "null" means an optional that was accepted as
  // absent. The two must not be mixed up when adding rows.
  if (c.expected == nullptr) {
    ASSERT_FALSE(read.ok()) << "accepted " << core::to_json_text(read.value());
    // Only the command and key names are looked for, so the rest of the message can be reworded
    // without breaking the table.
    EXPECT_NE(read.error().find("render_preview"), std::string::npos) << read.error();
    EXPECT_NE(read.error().find("key"), std::string::npos) << read.error();
  } else {
    ASSERT_TRUE(read.ok()) << read.error();
    core::Json expected = core::Json::parse(c.expected);
    // Equality in this JSON library compares numbers by value, so the integer 3 equals 3.0. This
    // check alone would miss a real that came back as an integer, which is why the number kind is
    // compared as well.
    EXPECT_EQ(read.value(), expected);
    // Integers read as reals are reals; nothing is read back as a different JSON type.
    EXPECT_EQ(read.value().is_number_float(), expected.is_number_float()) << core::to_json_text(read.value());
  }
}

// The numeric rows sit on the type limits. 4294967295 is the largest 32-bit value and 4294967296
// is one too many. 18446744073709551615 still fits 64 bits, and as a double it rounds to
// 1.8446744073709552e19. One more no longer fits, so the parser makes it a float. 2.0 and 2e0 are
// floats too, hence rejected as unsigned although whole. The labels become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTypes,
    ::testing::Values(
        // text
        ArgumentCase{"text_string", Kind::Text, R"({"key":"/v/a b.mp4"})", R"("/v/a b.mp4")"},
        ArgumentCase{"text_empty_string", Kind::Text, R"({"key":""})", R"("")"},
        ArgumentCase{"text_number", Kind::Text, R"({"key":5})", nullptr},
        ArgumentCase{"text_null", Kind::Text, R"({"key":null})", nullptr},
        ArgumentCase{"text_missing", Kind::Text, R"({"other":"x"})", nullptr},
        ArgumentCase{"text_array", Kind::Text, R"({"key":["a"]})", nullptr},
        ArgumentCase{"text_object", Kind::Text, R"({"key":{"path":"a"}})", nullptr},
        // real
        ArgumentCase{"real_fraction", Kind::Real, R"({"key":12.25})", "12.25"},
        ArgumentCase{"real_from_integer", Kind::Real, R"({"key":3})", "3.0"},
        ArgumentCase{"real_from_negative_integer", Kind::Real, R"({"key":-4})", "-4.0"},
        ArgumentCase{"real_from_huge_integer", Kind::Real, R"({"key":18446744073709551615})", "1.8446744073709552e19"},
        ArgumentCase{"real_with_exponent", Kind::Real, R"({"key":1e2})", "100.0"},
        ArgumentCase{"real_string", Kind::Real, R"({"key":"1.5"})", nullptr},
        ArgumentCase{"real_boolean", Kind::Real, R"({"key":true})", nullptr},
        ArgumentCase{"real_null", Kind::Real, R"({"key":null})", nullptr},
        ArgumentCase{"real_missing", Kind::Real, R"({})", nullptr},
        // unsigned 32-bit: digits only, 0 to 4294967295
        ArgumentCase{"u32_zero", Kind::Unsigned32, R"({"key":0})", "0"},
        ArgumentCase{"u32_two", Kind::Unsigned32, R"({"key":2})", "2"},
        ArgumentCase{"u32_largest", Kind::Unsigned32, R"({"key":4294967295})", "4294967295"},
        ArgumentCase{"u32_one_past_largest", Kind::Unsigned32, R"({"key":4294967296})", nullptr},
        ArgumentCase{"u32_huge", Kind::Unsigned32, R"({"key":18446744073709551615})", nullptr},
        ArgumentCase{"u32_beyond_64_bits", Kind::Unsigned32, R"({"key":18446744073709551616})", nullptr},
        ArgumentCase{"u32_fraction", Kind::Unsigned32, R"({"key":2.5})", nullptr},
        ArgumentCase{"u32_whole_real", Kind::Unsigned32, R"({"key":2.0})", nullptr},
        ArgumentCase{"u32_exponent", Kind::Unsigned32, R"({"key":2e0})", nullptr},
        ArgumentCase{"u32_negative", Kind::Unsigned32, R"({"key":-1})", nullptr},
        ArgumentCase{"u32_string", Kind::Unsigned32, R"({"key":"2"})", nullptr},
        ArgumentCase{"u32_boolean", Kind::Unsigned32, R"({"key":true})", nullptr},
        ArgumentCase{"u32_null", Kind::Unsigned32, R"({"key":null})", nullptr},
        ArgumentCase{"u32_missing", Kind::Unsigned32, R"({})", nullptr},
        // boolean
        ArgumentCase{"boolean_true", Kind::Boolean, R"({"key":true})", "true"},
        ArgumentCase{"boolean_false", Kind::Boolean, R"({"key":false})", "false"},
        ArgumentCase{"boolean_one", Kind::Boolean, R"({"key":1})", nullptr},
        ArgumentCase{"boolean_string", Kind::Boolean, R"({"key":"true"})", nullptr},
        ArgumentCase{"boolean_null", Kind::Boolean, R"({"key":null})", nullptr},
        ArgumentCase{"boolean_missing", Kind::Boolean, R"({})", nullptr},
        // optional text: a missing key counts as null
        ArgumentCase{"optional_text_string", Kind::OptionalText, R"({"key":"anime"})", R"("anime")"},
        ArgumentCase{"optional_text_empty", Kind::OptionalText, R"({"key":""})", R"("")"},
        ArgumentCase{"optional_text_null", Kind::OptionalText, R"({"key":null})", "null"},
        ArgumentCase{"optional_text_missing", Kind::OptionalText, R"({})", "null"},
        ArgumentCase{"optional_text_number", Kind::OptionalText, R"({"key":60})", nullptr},
        ArgumentCase{"optional_text_boolean", Kind::OptionalText, R"({"key":false})", nullptr},
        // optional real
        ArgumentCase{"optional_real_fraction", Kind::OptionalReal, R"({"key":59.94})", "59.94"},
        ArgumentCase{"optional_real_integer", Kind::OptionalReal, R"({"key":60})", "60.0"},
        ArgumentCase{"optional_real_null", Kind::OptionalReal, R"({"key":null})", "null"},
        ArgumentCase{"optional_real_missing", Kind::OptionalReal, R"({})", "null"},
        ArgumentCase{"optional_real_string", Kind::OptionalReal, R"({"key":"60"})", nullptr},
        ArgumentCase{"optional_real_array", Kind::OptionalReal, R"({"key":[60]})", nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// Keys are compared whole and case-sensitively.
TEST(ArgumentKeys, AreMatchedExactly) {
  // Three near misses of inputPath: a capital first letter, a lower-case p and a trailing space.
  // Folding case or trimming would find one of them and make the read succeed.
  core::Json arguments = core::Json::parse(R"({"InputPath":"a","inputpath":"b","inputPath ":"c"})");
  ArgumentReader reader("upscale_video", arguments);
  auto read = reader.text("inputPath");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("upscale_video"), std::string::npos) << read.error();
  // The error has to name the key that was asked for, not a similar one that is present.
  EXPECT_NE(read.error().find("inputPath"), std::string::npos) << read.error();
}

// An argument "object" that is not an object has no keys: required ones are missing, optional
// ones are null.
TEST(ArgumentObject, ThatIsNotAnObjectHasNoKeys) {
  // Two of these texts contain the word path, as an array element and as a bare string; neither
  // may count as a key.
  for (const char* text : {"null", "[]", R"(["path"])", "5", R"("path")", "true"}) {
    core::Json arguments = core::Json::parse(text);
    ArgumentReader reader("probe_video", arguments);
    auto path = reader.text("path");
    ASSERT_FALSE(path.ok()) << text;
    EXPECT_NE(path.error().find("probe_video"), std::string::npos) << path.error();
    EXPECT_NE(path.error().find("path"), std::string::npos) << path.error();
    auto preset = reader.optional_text("preset");
    ASSERT_TRUE(preset.ok()) << text << ": " << preset.error();
    // An absent optional is a success without a value, which callers can tell from an error.
    EXPECT_FALSE(preset.value().has_value()) << text;
  }
}

}  // namespace
}  // namespace kestrova::app
