// `kestrova ipc` in-process: JSON lines in, answers and progress events out.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/system_commands.h"
#include "cli/command_world.h"
#include "cli/ipc_session.h"
#include "core/json.h"
#include "core/records.h"
#include "media/video_probe.h"
#include "support/test_files.h"

namespace kestrova::cli {
namespace {

namespace fs = std::filesystem;
using core::Json;
using test_support::CommandWorld;
using test_support::json_quoted;
using test_support::lines_of;

// Runs one session over `input`; returns what it wrote, line by line.
std::vector<std::string> run_session(const std::string& input, int* exit_code = nullptr) {
  // The session writes to a C stream, so a temporary file stands in for standard output; the
  // system removes it when it is closed.
  std::FILE* out = std::tmpfile();
  if (out == nullptr) throw std::runtime_error("tmpfile failed");
  std::istringstream in(input);
  // The session is a temporary that is gone by the end of this statement, so whatever it does on
  // destruction is over before the output is read back.
  int code = IpcSession(out).run(in);
  if (exit_code != nullptr) *exit_code = code;
  std::string written;
  std::rewind(out);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) written.append(buffer, n);
  std::fclose(out);
  EXPECT_TRUE(written.empty() || written.back() == '\n') << "every line is finished";
  return lines_of(written);
}

// Builds one request line. dump escapes line feeds inside strings, so the one added here is the
// line's only one.
std::string request(int id, const std::string& command, const Json& args = Json::object()) {
  Json line = Json::object();
  line["id"] = id;
  line["cmd"] = command;
  line["args"] = args;
  return line.dump() + "\n";
}

// Matches a whole progress line as text, which pins the key order and the absence of spaces.
// percent and fps may be null or a number, with an exponent or without (12.5 and 1e-05 both fit);
// the frame counts and eta_seconds must be plain digits.
const std::regex kProgressEvent(
    R"(\{"event":"render-progress","payload":\{"stage":"[^"]+","percent":(null|-?[0-9.]+(e[-+]?[0-9]+)?),)"
    R"("current_frame":[0-9]+,"total_frames":[0-9]+,"fps":(null|-?[0-9.]+(e[-+]?[0-9]+)?),"eta_seconds":[0-9]+,)"
    R"("reused_frames":[0-9]+\}\})");

TEST(IpcSession, AnswersEveryImmediateCommandInItsShapeAndOrder) {
  CommandWorld world;
  const std::string clip =
      world.clip("clip.mp4", {.width = 96, .height = 64, .rate = "25", .video_seconds = 0.4}).string();
  // The quotation marks in the name make the error text need JSON escaping, which the comparison
  // with json_quoted then checks.
  const std::string missing = (world.root() / "missing \"one\".mp4").string();
  std::string input =
      request(1, "get_system_capabilities") + request(2, "probe_video", {{"path", clip}}) +
      request(3, "probe_video", {{"path", missing}}) + request(4, "cancel_render") +
      request(5, "show_in_finder", {{"path", clip}}) +
      request(6, "render_preview", {{"inputPath", clip}, {"startSec", 0}, {"scale", 2.5}, {"deinterlace", false}}) +
      request(7, "nope");
  int exit_code = -1;
  auto lines = run_session(input, &exit_code);
  EXPECT_EQ(exit_code, 0);
  // Seven requests and exactly seven lines: the preview with a scale of 2.5 is refused before it
  // can send a progress event.
  ASSERT_EQ(lines.size(), 7u);

  // Compared as text and not as parsed JSON, so key order and number format count too.
  EXPECT_EQ(lines[0], R"({"id":1,"ok":)" + core::to_json_text(core::to_json(app::system_capabilities())) + "}");
  auto probed = media::probe_video_file(clip);
  ASSERT_TRUE(probed.ok());
  EXPECT_EQ(lines[1], R"({"id":2,"ok":)" + core::to_json_text(core::to_json(probed.value())) + "}");
  Json record = Json::parse(lines[1])["ok"];
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  // These keys are not in alphabetical order, so the comparison holds only if both the writer and
  // Json keep the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "duration", "fps", "width", "height", "codec"}));
  EXPECT_EQ(record["name"], "clip.mp4");
  EXPECT_EQ(record["path"], clip);
  EXPECT_EQ(record["size"], fs::file_size(clip));
  EXPECT_EQ(record["width"], 96);
  EXPECT_EQ(record["height"], 64);
  EXPECT_EQ(record["codec"], "h264");
  // Looked for in the raw line, because 25 and 25.0 compare equal once parsed.
  EXPECT_NE(lines[1].find(R"("fps":25.0,)"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], R"({"id":3,"err":)" + json_quoted("File does not exist: " + missing) + "}");
  EXPECT_EQ(lines[3], R"({"id":4,"ok":null})");
  EXPECT_EQ(lines[4], R"({"id":5,"ok":null})");
  EXPECT_EQ(lines[5].rfind(R"({"id":6,"err":")", 0), 0u) << lines[5];
  EXPECT_NE(lines[5].find("scale"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[6], R"({"id":7,"err":"Unknown command: nope"})");
}

// Each line is answered on its own: what cannot be read gets an error with the id when there is
// one, and the session goes on.
TEST(IpcSession, BadLinesAreAnsweredAndTheSessionGoesOn) {
  struct Case {
    std::string line;
    std::string answer_prefix;  // empty: no answer
  };
  // The id comes back in whatever JSON form it had, even an array or object. It is null when the
  // request has none or when the line as a whole cannot be read, as with trailing text, the
  // overflowing 1e400 or the lone byte E9, which is not valid UTF-8. Arguments of the wrong type
  // do not matter to cancel_render, command names are case-sensitive, and a carriage return before
  // the line feed is accepted.
  const std::vector<Case> cases{
      {"not json", R"({"id":null,"err":")"},
      {"", ""},
      {" \t ", ""},
      {"[1,2]", R"({"id":null,"err":")"},
      {R"("cancel_render")", R"({"id":null,"err":")"},
      {"null", R"({"id":null,"err":")"},
      {R"({"id":7})", R"({"id":7,"err":")"},
      {R"({"id":"x","cmd":5})", R"({"id":"x","err":")"},
      {R"({"id":[1],"cmd":null})", R"({"id":[1],"err":")"},
      {R"({"id":{"n":1},"cmd":{"name":"cancel_render"}})", R"({"id":{"n":1},"err":")"},
      {R"({"id":8,"cmd":"cancel_render","args":5})", R"({"id":8,"ok":null})"},
      {R"({"cmd":"cancel_render"})", R"({"id":null,"ok":null})"},
      {R"({"id":2.5,"cmd":"cancel_render"})", R"({"id":2.5,"ok":null})"},
      {R"({"id":1e400,"cmd":"cancel_render"})", R"({"id":null,"err":")"},
      {"{\"id\":9,\"cmd\":\"probe_video\",\"args\":{\"path\":\"/x/caf\xE9\"}}", R"({"id":null,"err":")"},
      {R"({"id":12,"cmd":"get_system_capabilities"} trailing)", R"({"id":null,"err":")"},
      {R"({"id":13,"cmd":"probe_video","args":{"path":{"nested":[1,{"deeper":null}]}}})", R"({"id":13,"err":")"},
      {R"({"id":14,"cmd":"render_preview","args":[]})", R"({"id":14,"err":")"},
      {R"({"id":15,"cmd":"upscale_video","args":null})", R"({"id":15,"err":")"},
      {R"({"id":16,"cmd":"CANCEL_RENDER"})", R"({"id":16,"err":"Unknown command: CANCEL_RENDER"})"},
      {R"({"id":17,"cmd":"cancel_render"})"
       "\r",
       R"({"id":17,"ok":null})"},
      {R"({"id":18,"cmd":"cancel_render"})", R"({"id":18,"ok":null})"},
  };
  std::string input;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    input += c.line + "\n";
    // Blank lines get no answer and so add no expectation: 22 cases, two of them blank, give 20
    // answers. None of the cases starts a render, so the answers come in input order.
    if (!c.answer_prefix.empty()) expected.push_back(c.answer_prefix);
  }
  int exit_code = -1;
  auto lines = run_session(input, &exit_code);
  EXPECT_EQ(exit_code, 0);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << "answer " << i << ": " << lines[i];
    Json parsed = Json::parse(lines[i]);
    ASSERT_TRUE(parsed.is_object()) << lines[i];
    // An answer holds the id and one of ok or err, nothing else.
    ASSERT_EQ(parsed.size(), 2u) << lines[i];
    EXPECT_TRUE(parsed.contains("ok") || (parsed.contains("err") && parsed["err"].is_string())) << lines[i];
  }
}

// A line nested far deeper than any page or script sends is answered like any other bad line.
TEST(IpcSession, DeeplyNestedRequestsAreAnsweredWithoutCrashing) {
  // A reader that recurses once per level could exhaust the stack on 100000 levels. The nesting is
  // tried as the arguments, inside an argument and as the id. All three answers have a null id,
  // even where a readable id came before the deep part, because the line is refused as a whole.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto lines = run_session(R"({"id":1,"cmd":"cancel_render","args":)" + deep + "}\n" +
                           R"({"id":2,"cmd":"probe_video","args":{"path":)" + deep + "}}\n" + R"({"id":)" + deep +
                           R"(,"cmd":"cancel_render"})" + "\n" + R"({"id":4,"cmd":"cancel_render"})" + "\n");
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i], R"({"id":null,"err":"Invalid request: nested deeper than 256 levels"})") << i;
  }
  EXPECT_EQ(lines[3], R"({"id":4,"ok":null})");
}

TEST(IpcSession, EmptyInputEndsAtOnce) {
  int exit_code = -1;
  EXPECT_TRUE(run_session("", &exit_code).empty());
  EXPECT_EQ(exit_code, 0);
}

// The text is passed directly because request() would add the line feed that this test leaves out.
TEST(IpcSession, LastLineWithoutLineFeedIsAnswered) {
  auto lines = run_session(R"({"id":1,"cmd":"cancel_render"})");
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"id":1,"ok":null})"}));
}

// Between a render's request and its answer: progress events, and the notice of how many frames
// held the picture before them (the test clip's pattern barely moves at its size).
bool is_progress_or_reuse_notice(const std::string& line) {
  // Static, so the pattern is compiled on the first call and not again for each line checked.
  static const std::regex kReuseNotice(
      R"(\{"event":"render-notice","payload":\{"message":"[0-9]+ of [0-9]+ frames held the picture of the frame )"
      R"(before: each such picture was restored once"\}\})");
  return std::regex_match(line, kProgressEvent) || std::regex_match(line, kReuseNotice);
}

// A render answers from its worker after its progress events; the session waits for it at the end
// of input.
TEST(IpcSession, RenderPreviewSendsEventsThenItsRecord) {
  CommandWorld world;
  const std::string clip = world.clip("clip.mp4").string();
  int exit_code = -1;
  auto lines = run_session(
      request(1, "render_preview", {{"inputPath", clip}, {"startSec", 0}, {"scale", 2}, {"deinterlace", false}}),
      &exit_code);
  EXPECT_EQ(exit_code, 0);
  ASSERT_GE(lines.size(), 2u);
  // Looks at all lines but the last, which is the answer. Writing i + 1 < size instead of i < size
  // - 1 avoids unsigned wrap-around on an empty list.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(is_progress_or_reuse_notice(lines[i])) << lines[i];
  }
  EXPECT_NE(lines.front().find(R"("stage":"Extracting frames...")"), std::string::npos) << lines.front();
  const std::string& answer = lines.back();
  // The match holds iterators into the answer and no copies, so the string it was made from must
  // stay alive and unchanged while the groups are read.
  std::smatch match;
  // The clip is 32 by 24, so a scale of 2 gives 64 by 48. The duration is 3.0 although the clip
  // lasts 0.4 seconds: the record gives the preview's set length, not the length of the material.
  // The delimiter "re" is needed because the pattern itself contains a parenthesis followed by a
  // quotation mark, which would end a plain raw string.
  ASSERT_TRUE(std::regex_match(answer, match,
                               std::regex(R"re(\{"id":1,"ok":\{"original_path":"([^"]+)","enhanced_path":"([^"]+)",)re"
                                          R"re("duration":3.0,"output_width":64,"output_height":48\}\})re")))
      << answer;
  EXPECT_EQ(fs::path(match[1].str()).filename(), "original_3s.mp4");
  EXPECT_EQ(fs::path(match[2].str()).filename(), "enhanced_3s.mp4");
  EXPECT_TRUE(fs::exists(match[2].str()));
  // The files lie one level down, in a work directory of their own inside TMPDIR, hence the parent
  // of the parent.
  EXPECT_EQ(fs::path(match[1].str()).parent_path().parent_path(), world.temp());
}

TEST(IpcSession, UpscaleVideoAnswersWithABareString) {
  CommandWorld world;
  const std::string clip = world.clip("clip.mp4").string();
  auto lines = run_session(
      request(4, "upscale_video",
              {{"inputPath", clip}, {"outputPath", ""}, {"scale", 2}, {"deinterlace", false}, {"preset", nullptr}}));
  ASSERT_GE(lines.size(), 2u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(is_progress_or_reuse_notice(lines[i])) << lines[i];
  }
  // With an empty outputPath the name is derived from the clip and the scale, and the file lands
  // in the clip's folder.
  const std::string output = (world.root() / "clip_kestrova_vhs_2x.mp4").string();
  EXPECT_EQ(lines.back(), R"({"id":4,"ok":)" + json_quoted(output) + "}");
  EXPECT_TRUE(fs::exists(output));
}

// cancel_render is read while the render runs on its worker, and reaches it.
TEST(IpcSession, CancelReachesARunningRender) {
  CommandWorld world;
  const std::string clip = world.clip("clip.mp4").string();
  // Both lines are available at once, so the cancel is read right after the render was handed to
  // its worker, with no need for timing in the test.
  auto lines = run_session(
      request(1, "render_preview", {{"inputPath", clip}, {"startSec", 0}, {"scale", 4}, {"deinterlace", false}}) +
      request(2, "cancel_render"));
  std::vector<std::string> answers;
  for (const auto& line : lines) {
    // Keeps the answers and leaves out events, since how many of those appear before the cancel
    // takes effect is not fixed.
    if (line.rfind(R"({"id":)", 0) == 0) answers.push_back(line);
  }
  ASSERT_EQ(answers.size(), 2u);
  // The cancel is answered at once, while the render answers after it has stopped, so id 2 comes
  // before id 1.
  EXPECT_EQ(answers[0], R"({"id":2,"ok":null})");
  EXPECT_EQ(answers[1], R"({"id":1,"err":"Operation cancelled by user"})");
  EXPECT_TRUE(world.work_directories("kestrova_preview_").empty()) << "a cancelled render removes its folder";
}

}  // namespace
}  // namespace kestrova::cli
