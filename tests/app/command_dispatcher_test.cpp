// The command table as every front end sees it: names, argument checks, the cancellation flag and
// the hand-off of renders to their workers.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_dispatcher.h"
#include "app/event_sink.h"
#include "core/cancel_flag.h"
#include "core/json.h"
#include "media/chip_detection.h"
#include "platform/platform.h"
#include "support/environment_scope.h"
#include "support/media_clips.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/working_directory.h"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using test_support::EnvironmentScope;
using test_support::TempFolder;
using test_support::WorkingDirectoryScope;

// Keeps every emitted event with its payload. The lock is there because renders answer from worker
// threads and may emit while the test thread is counting. The tests here read only the count, to
// show that a rejected or failed render sent nothing.
class RecordingSink : public EventSink {
 public:
  void emit(std::string_view event, const core::Json& payload) override {
    std::lock_guard lock(mutex_);
    // The name arrives as a view, so it is turned into a string of its own; the stored entry must
    // not depend on the emitter's buffer.
    events_.emplace_back(std::string(event), payload);
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, core::Json>> events_;
};

// A reply together with the thread that delivered it. The thread id is how the tests tell an
// answer given on the calling thread from one given by a worker.
struct Answer {
  Reply reply;
  std::thread::id thread;
};

// Collects replies from any thread. The responders it hands out hold a bare pointer to it, so it
// must outlive every dispatcher that may still answer through one of them.
class Answers {
 public:
  Responder responder() {
    return [this](Reply reply) {
      // The thread id is taken inside the callback, so it names the thread that answers and not
      // the one that asked for the responder.
      std::lock_guard lock(mutex_);
      answers_.push_back({std::move(reply), std::this_thread::get_id()});
    };
  }
  // Returns a copy made under the lock, so a test can index and iterate over it while workers are
  // still adding answers.
  std::vector<Answer> all() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
};

// Reduces the stop request to yes or no: the argument tests below rely on Discard reading as true
// and None as false.
bool flag_of(const CommandDispatcher& dispatcher) { return core::is_cancel_requested(dispatcher.cancel_flag()); }

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// dispatcher, an empty answer list and an untouched flag.
class CommandDispatcherTest : public ::testing::Test {
 protected:
  // Sends one command; returns the answers given before dispatch() returned.
  std::vector<Answer> send(std::string_view command, const std::string& arguments_text,
                           Dispatch expected = Dispatch::Handled) {
    core::Json arguments = core::Json::parse(arguments_text);
    Dispatch handled = dispatcher.dispatch(command, arguments, answers.responder());
    EXPECT_EQ(handled, expected) << command;
    // This is everything collected so far, not just this command's answer: a second send() in the
    // same test returns the first answer too. A worker's answer may still be absent, because
    // nothing is waited for here.
    return answers.all();
  }
  // The one answer to the one command sent, after every worker has settled.
  Answer only_answer() {
    // Waiting comes first; a copy taken earlier could miss an answer that a worker has yet to add.
    dispatcher.wait_idle();
    auto all = answers.all();
    EXPECT_EQ(all.size(), 1u);
    // EXPECT_EQ does not end the test, so an empty list still reaches this line, and front() on an
    // empty vector is undefined. The made-up error lets the caller's own checks fail normally.
    return all.empty() ? Answer{core::make_error("no answer"), {}} : all.front();
  }
  RecordingSink events;
  Answers answers;
  // Must stay the last member. Members are destroyed in reverse order, and the dispatcher's
  // destructor waits for its workers, so the sink and the answers still exist when the last worker
  // uses them.
  CommandDispatcher dispatcher{events};
};

TEST_F(CommandDispatcherTest, NamesOutsideTheTableAreNotHandledAndGetNoAnswer) {
  // Near misses of real names: a prefix, a suffix, other letter case, a hyphen, camel case, and
  // blanks or a newline at either end. Names must match exactly, with no trimming or folding.
  for (const char* name :
       {"", "probe", "Probe_video", "PROBE_VIDEO", "probe_video ", " cancel_render", "render-preview", "renderPreview",
        "cancel_render\n", "get_system_capabilities2", "open", "plugin:fs|read"}) {
    send(name, "{}", Dispatch::NotHandled);
  }
  // The length is given by hand because the name contains a NUL: 13 characters of "cancel_render",
  // the NUL and the "x" make 15. A comparison that stopped at the NUL would take it for the real
  // command.
  send(std::string_view("cancel_render\0x", 15), "{}", Dispatch::NotHandled);
  // Without the wait, an answer wrongly handed to a worker could arrive after the check and go
  // unseen.
  dispatcher.wait_idle();
  EXPECT_TRUE(answers.all().empty());
  // Several of the names above nearly spell cancel_render; a clear flag shows that none of them
  // ran it.
  EXPECT_FALSE(flag_of(dispatcher));
  // NotHandled comes without a reply, so the text for an unknown name is made by this separate
  // function.
  EXPECT_EQ(unknown_command_text("open"), "Unknown command: open");
}

TEST_F(CommandDispatcherTest, CancelRenderAnswersNullAndSetsTheFlag) {
  ASSERT_FALSE(flag_of(dispatcher));
  auto before_return = send("cancel_render", "{}");
  // An ASSERT rather than an EXPECT, because the lines below index the first element.
  ASSERT_EQ(before_return.size(), 1u) << "cancel_render answers on the calling thread";
  ASSERT_TRUE(before_return[0].reply.ok());
  EXPECT_EQ(core::to_json_text(before_return[0].reply.value()), "null");
  EXPECT_EQ(before_return[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(flag_of(dispatcher));
  // Arguments it does not take are ignored.
  send("cancel_render", R"({"force":true})");
  EXPECT_TRUE(flag_of(dispatcher));
  // The second cancel found the flag already set and was still answered: one reply per command,
  // whether or not it changes anything.
  EXPECT_EQ(answers.all().size(), 2u);
}

TEST_F(CommandDispatcherTest, SystemCapabilitiesDescribeTheBuild) {
  auto before_return = send("get_system_capabilities", "{}");
  ASSERT_EQ(before_return.size(), 1u);
  ASSERT_TRUE(before_return[0].reply.ok());
  const core::Json& caps = before_return[0].reply.value();
  std::vector<std::string> keys;
  for (const auto& item : caps.items()) keys.push_back(item.key());
  // Compares the order as well as the names, so the object has to keep its insertion order. Sorted
  // keys would put "arch" first and fail.
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "arch", "has_apple_silicon", "chip_name"}));
  EXPECT_EQ(caps["os"], std::string(platform::build_os()));
  EXPECT_EQ(caps["arch"], std::string(platform::build_arch()));
  // The value follows the architecture alone: "aarch64" must give true and "x86_64" must give
  // false.
  EXPECT_EQ(caps["has_apple_silicon"], caps["arch"] == "aarch64");
  EXPECT_EQ(caps["chip_name"], media::detect_hardware_chip());
  EXPECT_FALSE(caps["chip_name"].get<std::string>().empty());
#if defined(__linux__) && defined(__x86_64__)
  // rfind with position 0 can match only at the very start, so a result of 0 means the text begins
  // with this prefix. The prefix stops inside chip_name because the rest depends on the machine.
  EXPECT_EQ(
      core::to_json_text(caps).rfind(R"({"os":"linux","arch":"x86_64","has_apple_silicon":false,"chip_name":")", 0),
      0u);
#endif
}

TEST_F(CommandDispatcherTest, ProbeVideoPassesTheProbeErrorThroughUnchanged) {
  TempFolder folder;
  // The blank and the quotes in the name show that the error carries the path as it is, neither
  // escaped nor cut.
  std::string missing = (folder / "no such \"clip\".mov").string();
  core::Json arguments = core::Json::object();
  arguments["path"] = missing;
  dispatcher.dispatch("probe_video", arguments, answers.responder());
  // Checked before only_answer(), which waits for workers; after that wait, a late answer would
  // look the same as an immediate one.
  ASSERT_EQ(answers.all().size(), 1u) << "probe_video answers on the calling thread";
  Answer answer = only_answer();
  ASSERT_FALSE(answer.reply.ok());
  EXPECT_EQ(answer.reply.error(), "File does not exist: " + missing);
}

// A file ffprobe reads but finds no picture in, or cannot read, is refused with its reason; a probe
// program that cannot be run at all says so with its own opening words (the page then plays the
// file with its facts unknown).
TEST_F(CommandDispatcherTest, ProbeVideoTellsAFileThatIsNotAVideoFromAProbeThatCouldNotRun) {
  TempFolder folder;
  // The tool directory is found from the working directory, so the "binaries" folder made inside
  // this temporary folder is the one the probe looks in.
  WorkingDirectoryScope cwd(folder.path());
  const fs::path text = folder / "notes.mp4";
  test_support::write_file(text, "this is a text file, not a video\n");
  const fs::path sound = folder / "song.m4a";
  // Zero video seconds gives a clip with sound only, which ffprobe can read but which has no
  // picture stream.
  test_support::make_clip(sound, {.video_seconds = 0, .audio_seconds = 0.5});
  const fs::path clip = folder / "clip.mp4";
  test_support::make_clip(clip, {.width = 32, .height = 24, .video_seconds = 0.4});
  struct Case {
    fs::path path;
    bool ffprobe_runs;
    std::string error;  // empty: the probe succeeds
  };
  // The last two rows use the same good clip and differ only in whether ffprobe can start, so the
  // final error can come only from the program and not from the file.
  const Case cases[] = {
      {text, true, "ffprobe failed to analyze video"},
      {sound, true, "No video stream in file: " + sound.string()},
      {clip, true, ""},
      {clip, false, "Failed to run ffprobe: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    // The tool directory's ffprobe comes first; one that is not a program cannot be run.
    fs::remove_all(folder / "binaries");
    // Written as a plain file and not with write_program, so starting it fails with error 13,
    // permission denied. The expected error also shows that the probe does not go on to another
    // ffprobe on the search path, which would have read the clip.
    if (!c.ffprobe_runs) test_support::write_file(folder / "binaries/ffprobe", "not a program");
    // A new collector for each case keeps the count of one meaningful; a shared one would grow
    // with every round.
    Answers local;
    core::Json arguments = core::Json::object();
    arguments["path"] = c.path.string();
    dispatcher.dispatch("probe_video", arguments, local.responder());
    auto all = local.all();
    ASSERT_EQ(all.size(), 1u);
    if (c.error.empty()) {
      ASSERT_TRUE(all[0].reply.ok()) << all[0].reply.error();
      EXPECT_EQ(all[0].reply.value()["width"], 32);
    } else {
      ASSERT_FALSE(all[0].reply.ok()) << c.path;
      EXPECT_EQ(all[0].reply.error(), c.error);
    }
  }
}

// One rejected request. The label becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits and underscores.
struct BadRenderArguments {
  const char* label;
  const char* command;
  const char* arguments;
  const char* named_key;  // the first missing or ill-typed key, in the table's order
};

class RenderArgumentErrors : public CommandDispatcherTest, public ::testing::WithParamInterface<BadRenderArguments> {};

// The command's body does not run: the flag keeps its value, no worker answers, no event goes out.
TEST_P(RenderArgumentErrors, AreRejectedAtOnceWithoutTouchingTheFlag) {
  const BadRenderArguments& c = GetParam();
  // Both starting values are needed. Starting from true shows that the clearing done by a real
  // render start did not happen; starting from false shows that a rejection does not set the flag.
  for (bool flag : {true, false}) {
    dispatcher.cancel_flag()->store(flag ? core::StopRequest::Discard : core::StopRequest::None);
    Answers local;
    core::Json arguments = core::Json::parse(c.arguments);
    ASSERT_EQ(dispatcher.dispatch(c.command, arguments, local.responder()), Dispatch::Handled);
    auto before_return = local.all();
    ASSERT_EQ(before_return.size(), 1u) << "an argument error is answered before dispatch returns";
    EXPECT_EQ(before_return[0].thread, std::this_thread::get_id());
    ASSERT_FALSE(before_return[0].reply.ok());
    const std::string& error = before_return[0].reply.error();
    // The message must name the command and the key, each in backticks; the rest of its wording is
    // left free. The backticks keep a short key such as "scale" from matching inside a longer
    // word.
    EXPECT_NE(error.find(std::string("`") + c.command + "`"), std::string::npos) << error;
    EXPECT_NE(error.find(std::string("`") + c.named_key + "`"), std::string::npos) << error;
    EXPECT_EQ(flag_of(dispatcher), flag);
    // The count before the wait covers only immediate answers. A render started by mistake would
    // answer later, and the second count would then be two.
    dispatcher.wait_idle();
    EXPECT_EQ(local.all().size(), 1u) << "no worker answered";
  }
  EXPECT_EQ(events.count(), 0u);
}

constexpr const char* kPreview = "render_preview";
constexpr const char* kUpscale = "upscale_video";

// Rows with several bad values fix the order of the checks: with startSec "1.0", scale "2" and
// deinterlace 1 all ill-typed, startSec is the one named. A scale must be written as a whole
// number, so 2e0 is refused although it equals 2, and 4294967296 is 2 to the 32nd, one more than
// 32 unsigned bits hold. An array has no keys, so its first missing key is inputPath.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderArgumentErrors,
    ::testing::Values(
        BadRenderArguments{"preview_scale_fraction", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":1,"scale":2.5,"deinterlace":false})", "scale"},
        BadRenderArguments{"preview_scale_string", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":1,"scale":"2","deinterlace":false})", "scale"},
        BadRenderArguments{"preview_scale_negative", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":1,"scale":-1,"deinterlace":false})", "scale"},
        BadRenderArguments{"preview_scale_too_big", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":1,"scale":4294967296,"deinterlace":false})", "scale"},
        BadRenderArguments{"preview_scale_exponent", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":1,"scale":2e0,"deinterlace":false})", "scale"},
        BadRenderArguments{"preview_scale_boolean", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":1,"scale":true,"deinterlace":false})", "scale"},
        BadRenderArguments{"preview_nothing", kPreview, R"({})", "inputPath"},
        BadRenderArguments{"preview_input_first", kPreview, R"({"inputPath":7,"startSec":"x","scale":2.5})",
                           "inputPath"},
        BadRenderArguments{"preview_start_second", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":"1.0","scale":"2","deinterlace":1})", "startSec"},
        BadRenderArguments{"preview_scale_before_deinterlace", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":0,"scale":1.5,"deinterlace":"no"})", "scale"},
        BadRenderArguments{"preview_deinterlace_missing", kPreview, R"({"inputPath":"/v.mp4","startSec":0,"scale":2})",
                           "deinterlace"},
        BadRenderArguments{"preview_deinterlace_number", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":0,"scale":2,"deinterlace":0})", "deinterlace"},
        BadRenderArguments{"preview_preset_number", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":0,"scale":2,"deinterlace":true,"preset":4})", "preset"},
        BadRenderArguments{"preview_target_fps_string", kPreview,
                           R"({"inputPath":"/v.mp4","startSec":0,"scale":2,"deinterlace":true,"targetFps":"60"})",
                           "targetFps"},
        BadRenderArguments{"preview_snake_case_keys", kPreview,
                           R"({"input_path":"/v.mp4","start_sec":0,"scale":2,"deinterlace":true})", "inputPath"},
        BadRenderArguments{"upscale_output_missing", kUpscale,
                           R"({"inputPath":"/v.mp4","scale":2,"deinterlace":false})", "outputPath"},
        BadRenderArguments{"upscale_output_null", kUpscale,
                           R"({"inputPath":"/v.mp4","outputPath":null,"scale":2,"deinterlace":false})", "outputPath"},
        BadRenderArguments{"upscale_scale_fraction", kUpscale,
                           R"({"inputPath":"/v.mp4","outputPath":"","scale":2.5,"deinterlace":false})", "scale"},
        BadRenderArguments{"upscale_scale_string", kUpscale,
                           R"({"inputPath":"/v.mp4","outputPath":"","scale":"2","deinterlace":false})", "scale"},
        BadRenderArguments{"upscale_deinterlace_null", kUpscale,
                           R"({"inputPath":"/v.mp4","outputPath":"","scale":4,"deinterlace":null})", "deinterlace"},
        BadRenderArguments{"upscale_preset_object", kUpscale,
                           R"({"inputPath":"/v.mp4","outputPath":"","scale":4,"deinterlace":false,"preset":{}})",
                           "preset"},
        BadRenderArguments{"upscale_target_fps_boolean", kUpscale,
                           R"({"inputPath":"/v.mp4","outputPath":"","scale":4,"deinterlace":false,"targetFps":true})",
                           "targetFps"},
        BadRenderArguments{"upscale_target_fps_other_word", kUpscale,
                           R"({"inputPath":"/v.mp4","outputPath":"","scale":2,"deinterlace":false,"targetFps":"3x"})",
                           "targetFps"},
        BadRenderArguments{"upscale_arguments_array", kUpscale, R"(["/v.mp4","",4,false])", "inputPath"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

struct RenderRequest {
  const char* command;
  const char* arguments_template;  // "%IN%" stands for a file that does not exist
};

class RenderHandOff : public CommandDispatcherTest, public ::testing::WithParamInterface<RenderRequest> {
 protected:
  // Builds the arguments from the row's template. The placeholder stands there without quotes
  // because dump() supplies them along with any escaping, so "inputPath":%IN% becomes
  // "inputPath":"/some/gone.mp4" and parses for any path.
  core::Json arguments_for(const std::string& input) const {
    std::string text = GetParam().arguments_template;
    // Replaces the first placeholder only; 4 is its length. A template without one makes find()
    // return npos, and replace() then throws, so every row needs it.
    text.replace(text.find("%IN%"), 4, core::Json(input).dump());
    return core::Json::parse(text);
  }
};

// The flag is cleared before dispatch() returns; the pipeline's own answer (here the probe's
// error for a missing source) comes later from another thread.
TEST_P(RenderHandOff, ClearsTheFlagAndAnswersFromItsWorker) {
  TempFolder folder;
  std::string missing = (folder / "gone.mp4").string();
  // Set beforehand, so that finding the flag clear after dispatch() proves that the start of the
  // render cleared it.
  core::request_stop(dispatcher.cancel_flag(), core::StopRequest::Discard);
  ASSERT_EQ(dispatcher.dispatch(GetParam().command, arguments_for(missing), answers.responder()), Dispatch::Handled);
  // Read before any waiting on purpose. If the worker did the clearing, a cancel sent right after
  // dispatch() could be wiped out and the render would run on.
  EXPECT_FALSE(flag_of(dispatcher));
  Answer answer = only_answer();
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  ASSERT_FALSE(answer.reply.ok());
  EXPECT_EQ(answer.reply.error(), "File does not exist: " + missing);
  EXPECT_EQ(events.count(), 0u);
}

// A cancel request made while nothing renders stays until the next render starts, which clears it.
TEST_P(RenderHandOff, ClearsACancelRequestMadeWhileIdle) {
  TempFolder folder;
  send("cancel_render", "{}");
  // Nothing is running, so this returns at once; the next line shows that waiting does not consume
  // the request.
  dispatcher.wait_idle();
  EXPECT_TRUE(flag_of(dispatcher));
  dispatcher.dispatch(GetParam().command, arguments_for((folder / "gone.mp4").string()), answers.responder());
  EXPECT_FALSE(flag_of(dispatcher));
  dispatcher.wait_idle();
  auto all = answers.all();
  // The order is fixed: cancel_render had answered before the render was dispatched, so the
  // render's reply is the second entry.
  ASSERT_EQ(all.size(), 2u);
  ASSERT_FALSE(all[1].reply.ok());
  EXPECT_EQ(all[1].reply.error(), "File does not exist: " + (folder / "gone.mp4").string());
}

// Every row must pass the argument checks, or the reply would come from the calling thread with
// another text. An empty outputPath therefore counts as a valid string here, and targetFps may be
// a number or the word "2x" as well as null or absent.
INSTANTIATE_TEST_SUITE_P(
    Commands, RenderHandOff,
    ::testing::Values(
        // preset and targetFps may be null or missing
        RenderRequest{kPreview, R"({"inputPath":%IN%,"startSec":1.5,"scale":2,"deinterlace":false})"},
        RenderRequest{kPreview,
                      R"({"inputPath":%IN%,"startSec":0,"scale":4,"deinterlace":true,"preset":null,"targetFps":null})"},
        RenderRequest{kUpscale, R"({"inputPath":%IN%,"outputPath":"","scale":2,"deinterlace":false,"preset":"fps60",)"
                                R"("targetFps":120})"},
        RenderRequest{kUpscale, R"({"inputPath":%IN%,"outputPath":"/tmp/out.mp4","scale":4,"deinterlace":false})"},
        // twice the source's rate, resolved once the render has probed the source
        RenderRequest{kUpscale, R"({"inputPath":%IN%,"outputPath":"","scale":2,"deinterlace":false,"preset":"fps60",)"
                                R"("targetFps":"2x"})"}));

TEST_F(CommandDispatcherTest, DroppingTheDispatcherWaitsForRunningRenders) {
  TempFolder folder;
  // Declared outside the block so that it outlives the dispatcher, whose worker may answer as late
  // as during destruction.
  Answers late;
  {
    CommandDispatcher own(events);
    core::Json arguments = core::Json::parse(R"({"inputPath":"","outputPath":"","scale":2,"deinterlace":false})");
    arguments["inputPath"] = (folder / "gone.mp4").string();
    own.dispatch("upscale_video", arguments, late.responder());
  }
  // There is no wait_idle() before this count, so the answer can be there only because the
  // destructor waited for the worker.
  EXPECT_EQ(late.all().size(), 1u);
}

// The front ends' shutdown: a running render is stopped at once (its running tool ended, whichever
// it is) and waited for; a full render leaves nothing behind.
TEST_F(CommandDispatcherTest, CancelAndWaitStopsARunningRender) {
  TempFolder folder;
  WorkingDirectoryScope cwd(folder.path());
  // The working directory, the temporary directory and the source's folder are now all the same
  // place, so anything a stopped render leaves in one of them shows up in the listing at the end.
  EnvironmentScope tmpdir("TMPDIR", folder.path().string());
  // A real clip is needed: with a missing source the render would fail by itself, and the test
  // would say nothing about stopping.
  test_support::make_clip(folder / "clip.mp4", {.width = 32, .height = 24, .video_seconds = 0.4});
  core::Json arguments = core::Json::parse(R"({"outputPath":"","scale":2,"deinterlace":false})");
  arguments["inputPath"] = (folder / "clip.mp4").string();
  dispatcher.dispatch("upscale_video", arguments, answers.responder());
  dispatcher.cancel_and_wait();
  auto all = answers.all();
  ASSERT_EQ(all.size(), 1u) << "the render has settled when cancel_and_wait returns";
  // How far the render got before the stop is not fixed, so only the failure is checked and not
  // its text.
  EXPECT_FALSE(all[0].reply.ok());
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "clip.mp4") << entry.path();
  }
}

// Unlike cancel_render, whose request stays until the next render starts, cancel_and_wait() with
// nothing running must leave the flag clear.
TEST_F(CommandDispatcherTest, CancelAndWaitWhileIdleLeavesNoRequestBehind) {
  dispatcher.cancel_and_wait();
  EXPECT_FALSE(flag_of(dispatcher));
}

class ShowInFinderTest : public CommandDispatcherTest {
 protected:
  // A search path with only the given helper programs; each writes its arguments, one per line.
  void install_helpers(bool dbus_send, bool xdg_open) {
    // Made even when no helper is wanted, so that the search path can point at a folder that
    // exists and is empty.
    fs::create_directories(folder / "bin");
    // Records its arguments beside itself and then exits with 1, as if no file manager had
    // answered; that failure sends the command on to the folder opener.
    if (dbus_send) test_support::write_program(folder / "bin/dbus-send", "printf '%s\\n' \"$@\" > \"$0.args\"\nexit 1");
    // Writes to a temporary name and renames it, so the file that wait_for_arguments() polls for
    // appears only once it is complete.
    if (xdg_open)
      test_support::write_program(folder / "bin/xdg-open",
                                  "printf '%s\\n' \"$@\" > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"");
  }
  std::string wait_for_arguments(const char* helper) {
    fs::path file = folder / "bin" / (std::string(helper) + ".args");
    // Up to 1000 rounds of 10 ms, about ten seconds. The opener may still be running when the
    // command answers, so its file cannot be expected at once.
    for (int attempt = 0; attempt < 1000 && !fs::exists(file); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout the returned words fail the caller's comparison with a readable reason, where
    // reading an absent file would not.
    return fs::exists(file) ? test_support::read_file(file) : "(never started)";
  }

  TempFolder folder;
};

#if defined(__linux__)
TEST_F(ShowInFinderTest, AnswersNullOnceAHelperStartsEvenForAMissingFile) {
  install_helpers(true, true);
  // The stand-ins come first; the system's programs (mv) stay reachable after them.
  EnvironmentScope path_scope("PATH", (folder / "bin").string() + ":/usr/bin:/bin");
  WorkingDirectoryScope cwd(folder.path());
  // The relative path starts with a dash and contains a blank. The helpers must receive it made
  // absolute, so that it cannot pass for an option, and the file need not exist.
  auto before_return = send("show_in_finder", R"({"path":"-gone folder/x.mp4"})");
  ASSERT_EQ(before_return.size(), 1u);
  ASSERT_TRUE(before_return[0].reply.ok()) << before_return[0].reply.error();
  EXPECT_EQ(core::to_json_text(before_return[0].reply.value()), "null");
  // The file manager is asked over the session bus first, then the folder is opened.
  EXPECT_EQ(wait_for_arguments("xdg-open"), (folder / "-gone folder").string() + "\n");
  // Needs no polling: the opener is started only after dbus-send has failed, so once the opener's
  // file exists this one is finished.
  std::string dbus = test_support::read_file(folder / "bin/dbus-send.args");
  EXPECT_NE(dbus.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos) << dbus;
  // The bus call takes a URI, so the blank becomes %20 here, while the opener above was given the
  // plain folder path.
  EXPECT_NE(dbus.find("array:string:file://" + folder.path().string() + "/-gone%20folder/x.mp4\n"), std::string::npos)
      << dbus;
}

// When no file manager answers, the folder opener says so by its exit status, and the command
// says that nothing was shown; an opener that is still running after a moment has handed the
// folder on, and is kept until it ends.
TEST_F(ShowInFinderTest, SaysSoWhenNoFileManagerAnswers) {
  // Only dbus-send is installed, and it fails each time, so the outcome of every case depends on
  // the opener written in the loop.
  install_helpers(true, false);
  struct Case {
    const char* opener;
    std::optional<std::string> error;
  };
  // The opener's exit status reaches the message, but its own error output does not. SIGTERM is
  // signal 15. The four-second sleep outlasts the command's short wait, and an opener still
  // running then counts as success, just like exit status 0.
  const Case cases[] = {
      {"echo 'xdg-open: no method available for opening' >&2\nexit 3",
       "Failed to open finder: no file manager answered (the folder opener exited with status 3)"},
      {"kill -TERM $$", "Failed to open finder: no file manager answered (the folder opener was ended by signal 15)"},
      {"exit 0", std::nullopt},
      {"sleep 4", std::nullopt},
  };
  EnvironmentScope path_scope("PATH", (folder / "bin").string() + ":/usr/bin:/bin");
  for (const auto& c : cases) {
    test_support::write_program(folder / "bin/xdg-open", c.opener);
    Answers local;
    dispatcher.dispatch("show_in_finder", core::Json::parse(R"({"path":"/tmp/x.mp4"})"), local.responder());
    auto all = local.all();
    ASSERT_EQ(all.size(), 1u) << c.opener;
    if (c.error) {
      ASSERT_FALSE(all[0].reply.ok()) << c.opener;
      EXPECT_EQ(all[0].reply.error(), *c.error);
    } else {
      ASSERT_TRUE(all[0].reply.ok()) << all[0].reply.error();
      EXPECT_EQ(core::to_json_text(all[0].reply.value()), "null");
    }
  }
}

TEST_F(ShowInFinderTest, ReportsAHelperThatCannotStart) {
  install_helpers(false, false);
  // Only the empty folder is on the path, without /usr/bin, so helpers installed on the machine
  // are not found and the start fails with error 2, no such file.
  EnvironmentScope path_scope("PATH", (folder / "bin").string());
  auto before_return = send("show_in_finder", R"({"path":"/tmp/x.mp4"})");
  ASSERT_EQ(before_return.size(), 1u);
  ASSERT_FALSE(before_return[0].reply.ok());
  EXPECT_EQ(before_return[0].reply.error(), "Failed to open finder: No such file or directory (os error 2)");
}
#endif

TEST_F(CommandDispatcherTest, ShowInFinderChecksItsArgument) {
  // Absent, null, of the wrong type, and spelled with a capital: keys are matched by exact case,
  // so "Path" counts as missing.
  for (const char* arguments : {R"({})", R"({"path":null})", R"({"path":["/a"]})", R"({"Path":"/a"})"}) {
    Answers local;
    dispatcher.dispatch("show_in_finder", core::Json::parse(arguments), local.responder());
    auto all = local.all();
    ASSERT_EQ(all.size(), 1u) << arguments;
    ASSERT_FALSE(all[0].reply.ok()) << arguments;
    EXPECT_NE(all[0].reply.error().find("`show_in_finder`"), std::string::npos) << all[0].reply.error();
    // The prefix belongs to failures of the helpers; its absence shows that the command stopped at
    // the argument check.
    EXPECT_EQ(all[0].reply.error().find("Failed to open finder"), std::string::npos) << all[0].reply.error();
  }
}

// Arguments nested far deeper than any page sends are an argument error like any other, not a
// crash.
TEST_F(CommandDispatcherTest, DeeplyNestedArgumentsAreAnsweredWithoutCrashing) {
  // 100000 nested arrays. Code that recursed once per level, for example to print the offending
  // value, could run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::pair<const char*, std::string> requests[] = {
      {"probe_video", R"({"path":)" + deep + "}"},
      {"render_preview", R"({"inputPath":"/v.mp4","startSec":0,"scale":)" + deep + "}"},
      {"show_in_finder", R"({"path":)" + deep + "}"},
  };
  for (const auto& [command, arguments] : requests) {
    Answers local;
    dispatcher.dispatch(command, core::Json::parse(arguments), local.responder());
    auto all = local.all();
    ASSERT_EQ(all.size(), 1u) << command;
    ASSERT_FALSE(all[0].reply.ok()) << command;
    // The failure message is cut to 200 characters in case the error quotes the huge value.
    EXPECT_NE(all[0].reply.error().find(command), std::string::npos) << all[0].reply.error().substr(0, 200);
  }
}

// The window's dispatcher: a command that waits for a program runs on a worker, so the calling
// thread answers other commands meanwhile. The stand-in ffprobe waits for the test to open its
// gate, then runs the real one with the same arguments.
TEST(ProgramCommandsOnWorker, LeaveTheCallingThreadFreeWhileTheProgramRuns) {
  TempFolder folder;
  WorkingDirectoryScope cwd(folder.path());
  const fs::path gate = folder / "gate";
  const fs::path clip = folder / "clip.mp4";
  test_support::make_clip(clip, {.width = 32, .height = 24, .video_seconds = 0.4});
  // Loops until the gate file exists, so the probe lasts as long as the test wants. The final exec
  // names ffprobe without a folder, so the shell takes it from the search path and does not start
  // this script again.
  test_support::write_program(folder / "binaries/ffprobe", "while [ ! -e " + test_support::shell_quoted(gate.string()) +
                                                               " ]; do sleep 0.02; done\nexec ffprobe \"$@\"");
  RecordingSink events;
  Answers answers;
  // The fixture's dispatcher runs program commands on the calling thread; this mode moves them to
  // workers. It is again declared last, so that it goes before the sink and the answers.
  CommandDispatcher dispatcher(events, ProgramCommands::OnWorker);

  core::Json probe = core::Json::object();
  probe["path"] = clip.string();
  ASSERT_EQ(dispatcher.dispatch("probe_video", probe, answers.responder()), Dispatch::Handled);
  // This is no race: the gate is still closed, so the probe cannot have finished, however slow or
  // fast the machine is.
  EXPECT_TRUE(answers.all().empty()) << "the probe does not answer on the calling thread";
  ASSERT_EQ(dispatcher.dispatch("cancel_render", core::Json::object(), answers.responder()), Dispatch::Handled);
  auto meanwhile = answers.all();
  ASSERT_EQ(meanwhile.size(), 1u) << "cancel_render answers while the probe waits";
  EXPECT_EQ(core::to_json_text(meanwhile[0].reply.value()), "null");

  // The gate has to open before wait_idle(), which would otherwise wait for a probe that never
  // ends.
  test_support::write_file(gate, "");
  dispatcher.wait_idle();
  auto all = answers.all();
  ASSERT_EQ(all.size(), 2u);
  // The cancel answered while the gate was closed, so the probe's reply is certain to be the
  // second one.
  ASSERT_TRUE(all[1].reply.ok()) << all[1].reply.error();
  EXPECT_EQ(all[1].reply.value()["width"], 32);
  EXPECT_NE(all[1].thread, std::this_thread::get_id());
}

// Argument errors and the other program commands answer from the worker as well, exactly once.
TEST(ProgramCommandsOnWorker, AnswerEveryProgramCommandFromAWorker) {
  TempFolder folder;
  WorkingDirectoryScope cwd(folder.path());
  RecordingSink events;
  Answers answers;
  {
    CommandDispatcher dispatcher(events, ProgramCommands::OnWorker);
    // All three get the same arguments. get_system_capabilities takes no path and ignores the 7;
    // the other two must reject it.
    for (const char* command : {"get_system_capabilities", "probe_video", "show_in_finder"}) {
      ASSERT_EQ(dispatcher.dispatch(command, core::Json::parse(R"({"path":7})"), answers.responder()),
                Dispatch::Handled);
    }
  }  // dropping the dispatcher waits for its workers
  auto all = answers.all();
  ASSERT_EQ(all.size(), 3u);
  for (const auto& answer : all) EXPECT_NE(answer.thread, std::this_thread::get_id());
  // Each comparison adds 0 or 1. The replies may arrive in any order, so they are counted and not
  // matched to their commands.
  int argument_errors = 0;
  for (const auto& answer : all)
    argument_errors += !answer.reply.ok() && answer.reply.error().find("`path`") != std::string::npos;
  EXPECT_EQ(argument_errors, 2) << "probe_video and show_in_finder reject a number as the path";
}

// Whatever a page or a script sends, every handled command answers exactly once and nothing
// crashes; a render never starts from an argument error.
struct OddRequest {
  const char* command;
  const char* arguments;
};

class OddRequests : public CommandDispatcherTest, public ::testing::WithParamInterface<OddRequest> {};

TEST_P(OddRequests, AreAnsweredExactlyOnce) {
  TempFolder folder;
  // An empty folder of its own, so relative paths such as "." or "x" do not resolve against
  // whatever directory the tests were started from.
  WorkingDirectoryScope cwd(folder.path());
  core::Json arguments = core::Json::parse(GetParam().arguments);
  ASSERT_EQ(dispatcher.dispatch(GetParam().command, arguments, answers.responder()), Dispatch::Handled);
  // Covers both ways of answering: argument errors are there already, while a render that passed
  // the checks answers from its worker. The count after it would also catch a second reply.
  dispatcher.wait_idle();
  auto all = answers.all();
  ASSERT_EQ(all.size(), 1u);
  // Success is allowed, since cancel_render and get_system_capabilities ignore their arguments.
  // What is required is a single reply and, on failure, a text that is not empty.
  if (!all[0].reply.ok()) {
    EXPECT_FALSE(all[0].reply.error().empty());
  }
  EXPECT_EQ(events.count(), 0u);
}

// Includes values at the edge of number types: 4294967295 and 18446744073709551615 are the largest
// 32-bit and 64-bit unsigned integers, -9223372036854775808 is the smallest signed 64-bit one, and
// 1e308 is close to the largest double. Names such as "-" and "--help" could pass for options. The
// show_in_finder rows all fail the argument check; a valid path there would start the machine's
// real file manager.
INSTANTIATE_TEST_SUITE_P(
    Cases, OddRequests,
    ::testing::Values(
        OddRequest{"probe_video", "null"}, OddRequest{"probe_video", "[]"}, OddRequest{"probe_video", "[[[[[]]]]]"},
        OddRequest{"probe_video", R"({"path":""})"}, OddRequest{"probe_video", R"({"path":"."})"},
        OddRequest{"probe_video", R"({"path":"/"})"}, OddRequest{"probe_video", R"({"path":"-"})"},
        OddRequest{"probe_video", R"({"path":"--help"})"},
        OddRequest{"probe_video", R"({"path":{"path":{"path":"/a"}}})"}, OddRequest{"probe_video", R"({"path":1e308})"},
        OddRequest{"probe_video", R"({"path":-9223372036854775808})"},
        OddRequest{"probe_video", R"({"path":"\u0000/etc/passwd"})"},
        OddRequest{"probe_video", R"({"path":"a\nb\"c'd e"})"},
        OddRequest{"get_system_capabilities", R"({"x":[1,{"y":null}]})"},
        OddRequest{"get_system_capabilities", "\"text\""}, OddRequest{"cancel_render", "[true]"},
        OddRequest{"render_preview", "{}"}, OddRequest{"render_preview", "null"},
        OddRequest{"render_preview", R"({"inputPath":"","startSec":-1e308,"scale":0,"deinterlace":false})"},
        OddRequest{"render_preview", R"({"inputPath":"","startSec":1e308,"scale":4294967295,"deinterlace":true})"},
        OddRequest{"render_preview",
                   R"({"inputPath":{"a":1},"startSec":{"b":2},"scale":{"c":3},"deinterlace":{"d":4}})"},
        OddRequest{"render_preview", R"({"inputPath":"x","startSec":[],"scale":[],"deinterlace":[]})"},
        OddRequest{"render_preview", R"({"inputPath":"","startSec":0,"scale":2,"deinterlace":false,"preset":""})"},
        OddRequest{"upscale_video", R"({"inputPath":"","outputPath":"","scale":0,"deinterlace":false})"},
        OddRequest{
            "upscale_video",
            R"({"inputPath":"/nonexistent","outputPath":"/","scale":99999,"deinterlace":false,"targetFps":-1e308})"},
        OddRequest{"upscale_video",
                   R"({"inputPath":"","outputPath":"","scale":18446744073709551615,"deinterlace":false})"},
        OddRequest{"upscale_video", R"({"inputPath":null,"outputPath":null,"scale":null,"deinterlace":null})"},
        OddRequest{"show_in_finder", R"({"path":12})"}, OddRequest{"show_in_finder", "[\"/tmp\"]"}));

}  // namespace
}  // namespace kestrova::app
