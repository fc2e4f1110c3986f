// The envelopes both front ends speak: requests read strictly, answers and events written alike.

#include "app/ipc_envelope.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

using core::Json;

// Checks the request reader and the envelope writers by their exact results. parse_ipc_request
// returns a variant, so each reading test takes out the alternative it expects with std::get_if
// and asserts the pointer is not null before using it. The writers are compared as whole JSON
// text, which fixes the order of the keys as well as their values.
TEST(IpcEnvelope, ReadsRequests) {
  auto parsed = parse_ipc_request(R"({"id":7,"cmd":"probe_video","args":{"path":"a.mp4"},"nonce":"s3"})");
  auto* request = std::get_if<IpcRequest>(&parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->id, 7);
  EXPECT_EQ(request->command, "probe_video");
  EXPECT_EQ(request->arguments, Json({{"path", "a.mp4"}}));
  EXPECT_EQ(request->nonce, "s3");

  // With only cmd given, the id is a JSON null, the arguments are an empty object and not null,
  // and the nonce is unset.
  parsed = parse_ipc_request(R"({"cmd":"cancel_render"})");
  request = std::get_if<IpcRequest>(&parsed);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->id.is_null());
  EXPECT_EQ(request->arguments, Json::object());
  EXPECT_FALSE(request->nonce);
}

TEST(IpcEnvelope, UnreadableRequestsSayWhyAndKeepTheirId) {
  struct Case {
    const char* text;
    Json id;
    std::string error_start;
  };
  const std::vector<Case> cases{
      {"not json", nullptr, "Invalid request: "},
      {"[1,2]", nullptr, "Invalid request: expected an object with a string \"cmd\""},
      {R"({"id":"x","args":{}})", "x", "Invalid request: expected an object with a string \"cmd\""},
      {R"({"id":3,"cmd":5})", 3, "Invalid request: expected an object with a string \"cmd\""},
      {R"({"id":4,"cmd":"a"} trailing)", nullptr, "Invalid request: "},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ipc_request(c.text);
    auto* error = std::get_if<IpcRequestError>(&parsed);
    ASSERT_NE(error, nullptr) << c.text;
    EXPECT_EQ(error->id, c.id) << c.text;
    EXPECT_TRUE(error->text.starts_with(c.error_start)) << error->text;
  }
}

TEST(IpcEnvelope, AnswersAndEvents) {
  EXPECT_EQ(core::to_json_text(answer_envelope(Json(1), Json("done"))), R"({"id":1,"ok":"done"})");
  EXPECT_EQ(core::to_json_text(answer_envelope(Json(nullptr), core::make_error("no"))), R"({"id":null,"err":"no"})");
  // std::nullopt leaves the id key out, while Json(nullptr) above writes it as null.
  EXPECT_EQ(core::to_json_text(answer_envelope(std::nullopt, Json({{"a", 1}}))), R"({"ok":{"a":1}})");
  EXPECT_EQ(core::to_json_text(event_envelope("render-progress", Json({{"percent", 5}}))),
            R"({"event":"render-progress","payload":{"percent":5}})");
}

}  // namespace
}  // namespace kestrova::app
