// The render queue through `kestrova ipc`, the real program with the stand-in runner and the real
// ffmpeg: items render in order, a failing one is marked and skipped, the list is reordered and
// trimmed, a paused or interrupted item goes on from its finished segments, and a whole-video
// render waits its turn.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/queue_record.h"
#include "app/render_queue.h"
#include "cli/command_world.h"
#include "cli/ipc_process.h"
#include "core/json.h"
#include "media/video_probe.h"
#include "support/environment_scope.h"
#include "support/test_files.h"

namespace kestrova::cli {
namespace {

namespace fs = std::filesystem;
using core::Json;
using test_support::CommandWorld;
using test_support::EnvironmentScope;
using test_support::IpcProcess;
using test_support::queue_record_in;

// Each test builds its world of folders and environment variables first, then starts the program,
// which inherits them. Requests go in by id, and a test judges three kinds of evidence: the
// answers, the queue-changed events, and what is left on disk. The helpers turn events into
// conditions to wait for and, since the process object keeps the lines it has read, rebuild the
// order of rendering afterwards. The tests that stop a render use a slowed runner, whose log of
// frames per run shows which segments were restored again.
constexpr const char* kKestrova = KESTROVA_EXECUTABLE;

// queue_add's arguments for the clips: scale 2 into `out`, without held-picture reuse (so that the
// runner is given every frame), in segments of `segment_frames` frames.
Json add_arguments(const std::vector<fs::path>& clips, const fs::path& out, unsigned segment_frames = 8) {
  // Starting from an explicit array keeps `inputPaths` an empty list when there are no clips; the
  // refusal of an empty add relies on that.
  Json paths = Json::array();
  for (const auto& clip : clips) paths.push_back(clip.string());
  return Json{{"inputPaths", paths},
              {"exportDir", out.string()},
              {"scale", 2},
              {"deinterlace", false},
              {"preset", "vhs"},
              {"reuseHeldPictures", false},
              {"segmentFrames", segment_frames}};
}

// Takes its argument by value, so the caller's object stays as it was. The fields have the same
// names in queue_add's arguments and in an item's settings, so one helper serves the refusals of
// both queue_add and queue_update.
Json twice_the_source_rate(Json arguments) {
  arguments["preset"] = "fps60";
  arguments["targetFps"] = "2x";
  return arguments;
}

// The queue record of a queue-changed event in which `test` holds.
std::function<bool(const Json&)> record_where(std::function<bool(const Json&)> test) {
  // The returned function outlives this call, so it owns `test`. The && keeps `test` from being
  // called on a line that carries no queue record.
  return [test = std::move(test)](const Json& line) {
    auto record = queue_record_in(line);
    return record && test(*record);
  };
}

// A stopped item has not ended, so a paused queue does not satisfy this. Done and failed give
// true; done and waiting give false. An empty list gives false too, so a wait cannot be met by a
// record without items.
bool every_item_ended(const Json& record) {
  for (const auto& item : record["items"]) {
    if (item["state"] != "done" && item["state"] != "failed") return false;
  }
  return !record["items"].empty();
}

std::vector<std::string> ids_of(const Json& record) {
  std::vector<std::string> ids;
  for (const auto& item : record["items"]) ids.push_back(item["id"]);
  return ids;
}

// The order in which items began to render, from the queue-changed events seen.
std::vector<std::string> rendering_order(const std::vector<Json>& lines) {
  std::vector<std::string> order;
  for (const auto& line : lines) {
    auto record = queue_record_in(line);
    if (!record) continue;
    for (const auto& item : (*record)["items"]) {
      // An item is shown as rendering in many events, so it is added only when it differs from the
      // last one added: events showing a, a, b give a, b. An item that is stopped and resumed with
      // no other in between counts once.
      if (item["state"] == "rendering" && (order.empty() || order.back() != item["id"])) order.push_back(item["id"]);
    }
  }
  return order;
}

// The frames the runner was given in each of its runs (the stand-in's frames log).
std::vector<int> runner_runs(const fs::path& log) {
  std::vector<int> runs;
  std::ifstream in(log);
  // Extraction fails at the end of the file, or at once when there is no file, so the log can be
  // asked for before the runner has written to it; the result is then empty.
  for (int frames = 0; in >> frames;) runs.push_back(frames);
  return runs;
}

int sum(const std::vector<int>& values, std::size_t from = 0) {
  // The start is clamped to the size, so a `from` past the end gives 0 and not an invalid
  // iterator. For runs of 8, 8, 8 and 6 frames, from 2 gives 14.
  return std::accumulate(values.begin() + static_cast<std::ptrdiff_t>(std::min(from, values.size())), values.end(), 0);
}

// Processes whose command line names the folder (a child left behind by the program under test).
int processes_naming(const fs::path& folder) {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the entries of /proc named by digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this open; the read then gives an empty text,
    // which does not count. The arguments are separated by null bytes, so the whole file is read
    // into a string that can be searched past the first of them.
    std::ifstream in(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(folder.string()) != std::string::npos) ++found;
  }
  return found;
}

// The same, allowing a second for what the stand-in runner started itself: it converts each
// picture with a short ffmpeg of its own, which outlives the stand-in killed around it by a few
// milliseconds (a real runner is one process). A runner or tool left running lasts longer.
int processes_left_naming(const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int found = processes_naming(folder);
  // Returns as soon as none is left, so a clean end costs no waiting; after the second is over,
  // the last count is returned for the test to report.
  while (found > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    found = processes_naming(folder);
  }
  return found;
}

// The size expected is that of a 32x24 clip at scale 2, so a 4x output must not be passed here.
// The ASSERT leaves only this helper: the test that called it goes on.
void expect_restored_clip(const std::string& path) {
  auto probed = media::probe_video_file(path);
  ASSERT_TRUE(probed.ok()) << path << ": " << probed.error();
  EXPECT_EQ(probed.value().width, 64u) << path;
  EXPECT_EQ(probed.value().height, 48u) << path;
}

// The broken clip stands between two good ones, so the third being done shows that the queue went
// on. It exists as a file, so the add accepts it and the failure comes only at its turn.
TEST(RenderQueue, RendersItsItemsInOrderAndGoesOnPastOneThatFails) {
  CommandWorld world;
  const fs::path out = world.root() / "out";
  fs::create_directories(out);
  const fs::path first = world.clip("first.mp4");
  const fs::path broken = world.root() / "broken.mp4";
  test_support::write_file(broken, "not a video at all");
  const fs::path third = world.clip("third.mp4");

  IpcProcess ipc(kKestrova, world.root() / "stderr.txt");
  Json added = ipc.request(1, "queue_add", add_arguments({first, broken, third}, out));
  ASSERT_TRUE(added.contains("ok")) << added.dump();
  EXPECT_EQ(added["ok"]["paused"], false);
  ASSERT_EQ(added["ok"]["items"].size(), 3u);
  const auto ids = ids_of(added["ok"]);
  Json ended = ipc.wait_for(record_where(every_item_ended))["payload"];

  // The broken item is expected here too: it must be shown as rendering before it is shown as
  // failed.
  EXPECT_EQ(rendering_order(ipc.seen()), ids) << "one after another, in the queue's order";
  const Json& items = ended["items"];
  EXPECT_EQ(items[0]["state"], "done");
  EXPECT_EQ(items[1]["state"], "failed");
  EXPECT_FALSE(items[1].value("error", "").empty()) << items[1].dump();
  EXPECT_EQ(items[2]["state"], "done");
  // The name is made from the clip's name, the preset and the scale.
  EXPECT_EQ(items[0]["outputPath"], (out / "first_kestrova_vhs_2x.mp4").string());
  EXPECT_EQ(items[2]["outputPath"], (out / "third_kestrova_vhs_2x.mp4").string());
  expect_restored_clip(items[0]["outputPath"]);
  expect_restored_clip(items[2]["outputPath"]);
  EXPECT_EQ(items[2]["progress"]["percent"], 100.0) << items[2].dump();
  // Progress belongs to its item.
  std::size_t progress_events = 0;
  for (const auto& line : ipc.seen()) {
    // Answers have no `event` field; the default lets them be passed over.
    if (line.value("event", "") != "render-progress") continue;
    ++progress_events;
    EXPECT_TRUE(line["payload"].contains("itemId")) << line.dump();
  }
  // Without this, the check inside the loop would pass when no progress was reported at all.
  EXPECT_GT(progress_events, 0u);
  // What was shown is what was saved.
  Json saved = Json::parse(test_support::read_file(world.queue_file()));
  // The program still runs at this point, so the file must have been written as the queue changed
  // and not at the program's end.
  EXPECT_EQ(saved["items"].size(), 3u);
  EXPECT_EQ(saved["items"][1]["state"], "failed");
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(RenderQueue, IsReorderedTrimmedAndChangedWhilePausedAndRefusesWhatDoesNotFit) {
  CommandWorld world;
  const fs::path out = world.root() / "out";
  fs::create_directories(out);
  const fs::path a = world.clip("a.mp4");
  const fs::path b = world.clip("b.mp4");
  const fs::path c = world.clip("c.mp4");

  IpcProcess ipc(kKestrova, world.root() / "stderr.txt");
  // Pausing comes before the add: an add to a queue that is not paused starts rendering, and the
  // items would not all be waiting.
  EXPECT_EQ(ipc.request(1, "queue_pause")["ok"]["paused"], true);
  Json added = ipc.request(2, "queue_add", add_arguments({a, b, c}, out));
  const auto ids = ids_of(added["ok"]);
  ASSERT_EQ(ids.size(), 3u);
  for (const auto& item : added["ok"]["items"]) EXPECT_EQ(item["state"], "waiting");

  // From a, b, c the last goes to the front: c, a, b.
  EXPECT_EQ(ids_of(ipc.request(3, "queue_move", {{"id", ids[2]}, {"index", 0}})["ok"]),
            (std::vector<std::string>{ids[2], ids[0], ids[1]}));
  // An index past the end means the last place: c, a, b becomes a, b, c.
  EXPECT_EQ(ids_of(ipc.request(4, "queue_move", {{"id", ids[2]}, {"index", 99}})["ok"]),
            (std::vector<std::string>{ids[0], ids[1], ids[2]}));
  // A negative index means the first place: a, b, c becomes b, a, c.
  EXPECT_EQ(ids_of(ipc.request(7, "queue_move", {{"id", ids[1]}, {"index", -3}})["ok"]),
            (std::vector<std::string>{ids[1], ids[0], ids[2]}));
  // The index is the place the item has after the move: b is taken out of b, a, c and put at 1,
  // which gives a, b, c.
  EXPECT_EQ(ids_of(ipc.request(8, "queue_move", {{"id", ids[1]}, {"index", 1}})["ok"]),
            (std::vector<std::string>{ids[0], ids[1], ids[2]}));
  EXPECT_EQ(ids_of(ipc.request(5, "queue_remove", {{"id", ids[1]}})["ok"]), (std::vector<std::string>{ids[0], ids[2]}));
  // The settings are the ones the program answered with, so the update sends a complete set in
  // which only the scale differs.
  Json settings = added["ok"]["items"][0]["settings"];
  settings["scale"] = 4;
  Json updated = ipc.request(6, "queue_update", {{"id", ids[0]}, {"settings", settings}})["ok"];
  EXPECT_EQ(updated["items"][0]["settings"]["scale"], 4);

  // The error is compared as a whole text, so a change of wording in the program must be made here
  // as well.
  struct Refusal {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Refusal> refusals{
      {"queue_remove", {{"id", "nope"}}, app::kNoQueueItem},
      {"queue_move", {{"id", "nope"}, {"index", 0}}, app::kNoQueueItem},
      {"queue_retry", {{"id", ids[0]}}, app::kOnlyFailedOrStoppedRetries},
      {"queue_add", add_arguments({}, out), "No videos to add: `inputPaths` of command `queue_add` is empty"},
      {"queue_add", add_arguments({world.root() / "missing.mp4"}, out),
       "File does not exist: " + (world.root() / "missing.mp4").string()},
      {"queue_add", add_arguments({a}, world.root() / "nowhere"),
       "The export folder does not exist: " + (world.root() / "nowhere").string()},
      // An item's output is named before it renders, so its target must be a rate.
      {"queue_add", twice_the_source_rate(add_arguments({a}, out)),
       "Invalid argument `targetFps` of command `queue_add`: expected a number or null, got \"2x\""},
      {"queue_update", {{"id", ids[0]}, {"settings", twice_the_source_rate(settings)}},
       "Invalid argument `targetFps` of command `queue_update`: expected a number or null, got \"2x\""},
  };
  // Starts above the ids used so far, so that no answer can be taken for an earlier request's. The
  // eight refusals take 10 to 17 and the list after them 18.
  int id = 10;
  for (const auto& refusal : refusals) {
    Json answer = ipc.request(id++, refusal.command, refusal.args);
    // An accepted command has no `err`, which reads as an empty text here and fails the
    // comparison.
    EXPECT_EQ(answer.value("err", ""), refusal.error) << refusal.command << " " << answer.dump();
  }
  EXPECT_EQ(ipc.request(id++, "queue_list")["ok"]["items"].size(), 2u) << "a refused add adds nothing";

  ipc.request(id++, "queue_resume");
  Json ended = ipc.wait_for(record_where(every_item_ended))["payload"];
  EXPECT_EQ(rendering_order(ipc.seen()), (std::vector<std::string>{ids[0], ids[2]}));
  // The output is named after the updated scale, 4x, though the item was added at 2x.
  EXPECT_EQ(ended["items"][0]["outputPath"], (out / "a_kestrova_vhs_4x.mp4").string());
  EXPECT_TRUE(fs::exists(out / "a_kestrova_vhs_4x.mp4"));
  EXPECT_FALSE(fs::exists(out / "b_kestrova_vhs_2x.mp4")) << "the removed item never rendered";
  // This is clip c, still at scale 2; the 4x output of a is checked only for being there.
  expect_restored_clip(ended["items"][1]["outputPath"]);

  // Done items leave; a done item's output stays.
  Json cleared = ipc.request(id++, "queue_clear_finished")["ok"];
  EXPECT_TRUE(cleared["items"].empty());
  EXPECT_TRUE(fs::exists(out / "a_kestrova_vhs_4x.mp4"));
  EXPECT_EQ(ipc.finish(), 0);
}

// A clip of 30 frames in four segments of 8, restored slowly enough to be stopped on its way.
struct SlowWorld {
  // Members are made in the order they are declared: the paths, the clip and the log name all need
  // the world's folder, so it comes first.
  CommandWorld world;
  fs::path out = world.root() / "out";
  fs::path clip = world.clip("long.mp4", {.width = 32, .height = 24, .rate = "25", .video_seconds = 1.2});
  fs::path frames_log = world.root() / "frames.log";
  // The program takes over the environment when it starts, so a SlowWorld has to exist before its
  // IpcProcess.
  EnvironmentScope delay{"STANDIN_DELAY", "0.15"};
  EnvironmentScope log{"STANDIN_FRAMES_LOG", frames_log.string()};
  SlowWorld() { fs::create_directories(out); }
};

// 1.2 seconds at 25 frames a second, cut into segments of 8, 8, 8 and 6. It has to change together
// with the clip's recipe above.
constexpr int kSlowClipFrames = 30;

// Waits until the runner has been given its second segment: the first one is restored.
void wait_for_second_segment(IpcProcess& ipc, const fs::path& frames_log) {
  // The line itself does not matter: each one that arrives is the occasion to read the log again.
  // The log therefore gets looked at only while the program keeps writing lines.
  ipc.wait_for([&](const Json&) { return runner_runs(frames_log).size() >= 2; });
}

// The frames a resumed render says it already has.
int frames_already_restored(const Json& notice) {
  std::smatch match;
  // The match keeps iterators into the text, so the text needs a name and must live as long as the
  // match.
  const std::string text = notice["payload"]["message"];
  // The outer parentheses are literal and the inner pair captures the number: "(8 frames already
  // restored)" gives 8. A message without it fails the test here and returns 0, which the callers'
  // own checks also reject.
  EXPECT_TRUE(std::regex_search(text, match, std::regex(R"(\(([0-9]+) frames already restored\))"))) << text;
  return match.empty() ? 0 : std::stoi(match[1].str());
}

// The event's name is tested first, so the payload is looked into only for a notice.
bool is_resume_notice(const Json& line) {
  return line.value("event", "") == "render-notice" &&
         line["payload"].value("message", "").starts_with("Resuming from segment");
}

TEST(RenderQueue, PauseStopsTheItemKeepingItsSegmentsAndResumeRestoresOnlyTheRest) {
  SlowWorld slow;
  IpcProcess ipc(kKestrova, slow.world.root() / "stderr.txt");
  const std::string id = ipc.request(1, "queue_add", add_arguments({slow.clip}, slow.out))["ok"]["items"][0]["id"];
  // The refusal below depends on an item being rendered, so the test waits for that before it
  // asks.
  ipc.wait_for(record_where([](const Json& record) { return record["items"][0]["state"] == "rendering"; }));
  // A whole-video render waits for the queue's turn to end.
  Json refused =
      ipc.request(2, "upscale_video",
                  {{"inputPath", slow.clip.string()}, {"outputPath", ""}, {"scale", 2}, {"deinterlace", false}});
  EXPECT_EQ(refused.value("err", ""), app::kQueueIsRendering);
  // A pause before the first segment is finished would leave nothing to resume from.
  wait_for_second_segment(ipc, slow.frames_log);

  Json paused = ipc.request(3, "queue_pause")["ok"];
  EXPECT_EQ(paused["paused"], true);
  // The answer to the pause must already show the item stopped, not still on its way to it.
  EXPECT_EQ(paused["items"][0]["state"], "stopped");
  EXPECT_EQ(ipc.request(4, "queue_remove", {{"id", "elsewhere"}}).value("err", ""), app::kNoQueueItem);
  ipc.request(5, "queue_resume");
  Json notice = ipc.wait_for(is_resume_notice);
  EXPECT_EQ(notice["payload"]["itemId"], id);
  // Runs logged so far are left out of the sum below. The segment cut off by the pause is given to
  // the runner again, and its frames would otherwise count twice.
  const std::size_t runs_before = runner_runs(slow.frames_log).size();
  const int kept = frames_already_restored(notice);
  EXPECT_GT(kept, 0) << "the finished segments were kept";
  // Only whole segments are kept. All 30 frames would leave a remainder of 6, so this also rules
  // out that the short last segment was among them.
  EXPECT_EQ(kept % 8, 0);

  Json ended = ipc.wait_for(record_where(every_item_ended))["payload"];
  EXPECT_EQ(ended["items"][0]["state"], "done") << ended.dump();
  // With 8 frames kept, for example, the remaining runs are 8, 8 and 6, together 22.
  EXPECT_EQ(sum(runner_runs(slow.frames_log), runs_before), kSlowClipFrames - kept)
      << "after resume only the remaining segments are restored";
  expect_restored_clip(ended["items"][0]["outputPath"]);
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(RenderQueue, EndingTheProgramStopsTheItemAndTheNextOneLoadsItPausedAndFinishesIt) {
  SlowWorld slow;
  const fs::path second_clip = slow.world.clip("next.mp4");
  std::string id;
  {
    // The block ends the first program before the second one opens the same queue file.
    IpcProcess ipc(kKestrova, slow.world.root() / "stderr.txt");
    id = ipc.request(1, "queue_add", add_arguments({slow.clip, second_clip}, slow.out))["ok"]["items"][0]["id"];
    wait_for_second_segment(ipc, slow.frames_log);
    // Closing the input in the middle of a render is an orderly end: the status is 0, not that of
    // a failure.
    EXPECT_EQ(ipc.finish(), 0);
  }
  EXPECT_EQ(processes_left_naming(slow.world.root()), 0) << "no child of the program is left";
  Json saved = Json::parse(test_support::read_file(slow.world.queue_file()));
  EXPECT_EQ(saved["items"][0]["state"], "stopped") << saved.dump();
  EXPECT_EQ(saved["items"][1]["state"], "waiting");
  // No program is running here, so the count divides the runs of the first from those of the
  // second.
  const std::size_t runs_before = runner_runs(slow.frames_log).size();

  // The world outlives the first program, so this one finds the same data and cache folders, and
  // with them the queue and the kept segments.
  IpcProcess ipc(kKestrova, slow.world.root() / "stderr.txt");
  Json listed = ipc.request(1, "queue_list")["ok"];
  EXPECT_EQ(listed["paused"], true) << "a queue with work left loads paused";
  EXPECT_EQ(listed["items"][0]["id"], id);
  EXPECT_EQ(listed["items"][0]["state"], "stopped");
  // The queue was never paused by request, but having loaded paused it renders nothing until this.
  ipc.request(2, "queue_resume");
  const int kept = frames_already_restored(ipc.wait_for(is_resume_notice));
  EXPECT_GT(kept, 0);
  Json ended = ipc.wait_for(record_where(every_item_ended))["payload"];
  EXPECT_EQ(ended["items"][0]["state"], "done");
  EXPECT_EQ(ended["items"][1]["state"], "done");
  // The interrupted item's remaining frames, then every frame of the next one (0.4 s at 25 fps).
  EXPECT_EQ(sum(runner_runs(slow.frames_log), runs_before), kSlowClipFrames - kept + 10);
  expect_restored_clip(ended["items"][0]["outputPath"]);
  EXPECT_EQ(ipc.finish(), 0);
}

TEST(RenderQueue, ASavedQueueThatCannotBeReadIsKeptAsideAndSaidSo) {
  CommandWorld world;
  fs::create_directories(world.queue_file().parent_path());
  // The text breaks off inside a string, as a file written only in part would.
  test_support::write_file(world.queue_file(), R"({"paused":false,"items":[{"id":"q1","state":"wai)");
  IpcProcess ipc(kKestrova, world.root() / "stderr.txt");
  EXPECT_EQ(ipc.request(1, "queue_list")["ok"], Json::parse(R"({"paused":false,"items":[]})"));
  EXPECT_EQ(ipc.finish(), 0);
  EXPECT_EQ(test_support::read_file(world.queue_file().string() + ".bad"),
            R"({"paused":false,"items":[{"id":"q1","state":"wai)");
  // Read after the program has ended, so that all it wrote to its standard error is there.
  EXPECT_NE(test_support::read_file(world.root() / "stderr.txt").find(world.queue_file().string() + ".bad"),
            std::string::npos);
}

// Kept segments, one folder per stopped render, in the user's cache.
std::size_t kept_renders(const CommandWorld& world) {
  const fs::path renders = world.root() / "cache/kestrova/renders";
  // The folder may not exist when nothing has been kept, and a directory iterator throws on a
  // missing folder.
  if (!fs::exists(renders)) return 0;
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(renders)) ++count;
  return count;
}

TEST(RenderQueue, RemovingAStoppedItemTakesItsKeptSegmentsAlong) {
  // The pass without removal is the control: it shows that pausing does keep one folder, so that
  // finding none in the other pass is the work of the removal.
  for (bool remove : {false, true}) {
    SlowWorld slow;
    IpcProcess ipc(kKestrova, slow.world.root() / "stderr.txt");
    const std::string id = ipc.request(1, "queue_add", add_arguments({slow.clip}, slow.out))["ok"]["items"][0]["id"];
    wait_for_second_segment(ipc, slow.frames_log);
    ipc.request(2, "queue_pause");
    if (remove) {
      EXPECT_TRUE(ipc.request(3, "queue_remove", {{"id", id}})["ok"]["items"].empty());
    }
    // The folders are counted once the program has ended and can no longer change them.
    EXPECT_EQ(ipc.finish(), 0);
    EXPECT_EQ(kept_renders(slow.world), remove ? 0u : 1u) << (remove ? "removed" : "kept");
  }
}

// While an upscale_video render runs, an added item waits for it to end.
TEST(RenderQueue, WaitsForAWholeVideoRenderToEnd) {
  SlowWorld slow;
  const fs::path quick = slow.world.clip("quick.mp4");
  IpcProcess ipc(kKestrova, slow.world.root() / "stderr.txt");
  ipc.send(1, "upscale_video",
           {{"inputPath", slow.clip.string()}, {"outputPath", ""}, {"scale", 2}, {"deinterlace", false}});
  // The render's request was only sent, not waited for, so this add is answered while the slow
  // clip is still being restored.
  EXPECT_EQ(ipc.request(2, "queue_add", add_arguments({quick}, slow.out))["ok"]["items"][0]["state"], "waiting");
  ipc.wait_for(record_where(every_item_ended));
  std::ptrdiff_t answered = -1;
  std::ptrdiff_t started = -1;
  const auto& lines = ipc.seen();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Events have no id and compare as null, which is unequal to 1. The test for a negative index
    // keeps the first match, here and for the start below.
    if (lines[i].value("id", Json()) == 1 && answered < 0) answered = static_cast<std::ptrdiff_t>(i);
    auto record = queue_record_in(lines[i]);
    if (record && (*record)["items"][0]["state"] == "rendering" && started < 0)
      started = static_cast<std::ptrdiff_t>(i);
  }
  // Both must have been found before they are compared: an answer that never came would still be
  // -1, and less than any start.
  ASSERT_GE(answered, 0) << "the upscale_video render answered";
  ASSERT_GE(started, 0);
  // Lines are kept in the order in which the program wrote them, so their positions stand for
  // time.
  EXPECT_LT(answered, started) << "the item started only after the render had ended";
  EXPECT_EQ(ipc.finish(), 0);
}

}  // namespace
}  // namespace kestrova::cli
