// The render queue's record: the operations' rules, and the record read back from its saved form.

#include "app/queue_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_arguments.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::app {
namespace {

using core::Json;

// Drives the queue record's operations in memory, then takes the record through JSON and back.
// record_of builds one item for each given state with ids by position, so tests can name items by
// letter and order_of can show the whole order as one word, such as "bcad". Operations that can be
// refused return a result whose error is compared with a shared constant, and several tests also
// check that a refusal left the record as it was.
RenderRequest request_for(const std::string& input) {
  RenderRequest request;
  request.input_path = input;
  request.output = "/out";
  request.settings.preset = "vhs";
  return request;
}

// A record of items in the given states, with ids "a", "b", "c", ...
QueueRecord record_of(const std::vector<QueueState>& states) {
  QueueRecord record;
  char id = 'a';
  for (QueueState state : states) {
    // id++ hands over the letter before advancing it, so the first item is "a". All items share
    // one input path, and tests that depend on a file set their own.
    QueueItem item{std::string(1, id++), request_for("/videos/clip.mp4"), state, std::nullopt, std::nullopt,
                   std::nullopt};
    record.items.push_back(item);
  }
  return record;
}

std::string order_of(const QueueRecord& record) {
  std::string order;
  for (const auto& item : record.items) order += item.id;
  return order;
}

TEST(QueueRecord, MovesAnItemToItsNewPlaceClampedToTheList) {
  struct Case {
    std::string id;
    std::size_t index;
    std::string order;
  };
  // The index is the place in the list once the item has been taken out: moving a to 2 leaves
  // "bcd" and puts a after c, giving "bcad". An index past the end means last, so 99 gives b the
  // same place as 3.
  const std::vector<Case> cases{
      {"a", 0, "abcd"}, {"a", 2, "bcad"}, {"d", 0, "dabc"}, {"b", 3, "acdb"}, {"b", 99, "acdb"}, {"c", 1, "acbd"},
  };
  for (const auto& c : cases) {
    // The states are mixed to show that they play no part in moving: c is rendering and still
    // moves.
    QueueRecord record = record_of({QueueState::Waiting, QueueState::Done, QueueState::Rendering, QueueState::Failed});
    ASSERT_TRUE(record.move(c.id, c.index).ok()) << c.id << " to " << c.index;
    EXPECT_EQ(order_of(record), c.order) << c.id << " to " << c.index;
  }
  QueueRecord record = record_of({QueueState::Waiting});
  EXPECT_EQ(record.move("zz", 0).error(), kNoQueueItem);
}

TEST(QueueRecord, RemovesEveryItemButTheRenderingOne) {
  struct Case {
    QueueState state;
    std::string error;  // empty: removed
  };
  const std::vector<Case> cases{
      {QueueState::Waiting, ""},
      {QueueState::Done, ""},
      {QueueState::Failed, ""},
      {QueueState::Stopped, ""},
      {QueueState::Rendering, kPauseBeforeRemoving},
  };
  for (const auto& c : cases) {
    // The item under test is b; the waiting a beside it shows that a removal takes one item and a
    // refusal takes none.
    QueueRecord record = record_of({QueueState::Waiting, c.state});
    auto removed = record.remove("b");
    if (c.error.empty()) {
      ASSERT_TRUE(removed.ok()) << state_name(c.state);
      // A successful remove returns the item it took out, with its state unchanged.
      EXPECT_EQ(removed.value().state, c.state);
      EXPECT_EQ(order_of(record), "a");
    } else {
      EXPECT_EQ(removed.error(), c.error);
      EXPECT_EQ(order_of(record), "ab");
    }
  }
  QueueRecord record = record_of({QueueState::Waiting});
  EXPECT_EQ(record.remove("b").error(), kNoQueueItem);
}

TEST(QueueRecord, OnlyAWaitingItemChangesItsSettingsAndKeepsItsInputAndSegmentLength) {
  // The new request differs in its input path as well, so the test can tell the fields that update
  // takes over from those it keeps.
  RenderRequest changed = request_for("/elsewhere.mp4");
  changed.output = "/new-out";
  changed.settings.scale = 4;
  changed.settings.preset = "anime";
  for (QueueState state :
       {QueueState::Waiting, QueueState::Rendering, QueueState::Done, QueueState::Failed, QueueState::Stopped}) {
    QueueRecord record = record_of({state});
    // Set on the queued item only, so finding 16 after the update proves the length was kept and
    // not taken from the new request.
    record.items[0].request.settings.segment_frames = 16;
    auto updated = record.update("a", changed);
    const RenderRequest& now = record.items[0].request;
    if (state == QueueState::Waiting) {
      ASSERT_TRUE(updated.ok());
      EXPECT_EQ(now.settings.scale, 4u);
      EXPECT_EQ(now.settings.preset, "anime");
      EXPECT_EQ(now.output, "/new-out");
      EXPECT_EQ(now.input_path, "/videos/clip.mp4");
      EXPECT_EQ(now.settings.segment_frames, 16u);
    } else {
      EXPECT_EQ(updated.error(), kOnlyWaitingChanges) << state_name(state);
      // request_for sets no scale, so 2 is the default, and the refused 4 has not reached the
      // item.
      EXPECT_EQ(now.settings.scale, 2u) << state_name(state);
    }
  }
  QueueRecord record = record_of({QueueState::Waiting});
  EXPECT_EQ(record.update("x", changed).error(), kNoQueueItem);
}

TEST(QueueRecord, RetryResumeAndClearFinishedChangeTheStatesTheySay) {
  const std::vector<QueueState> states{QueueState::Waiting, QueueState::Rendering, QueueState::Done, QueueState::Failed,
                                       QueueState::Stopped};
  // Retry: failed and stopped wait again (the error goes), the rest are refused.
  for (std::size_t i = 0; i < states.size(); ++i) {
    QueueRecord record = record_of(states);
    // Each item is given an error whatever its state, so the check below can tell a retry that
    // clears it from a refusal that leaves it.
    record.items[i].error = "why";
    auto retried = record.retry(record.items[i].id);
    bool allowed = states[i] == QueueState::Failed || states[i] == QueueState::Stopped;
    EXPECT_EQ(retried.ok(), allowed) << state_name(states[i]);
    EXPECT_EQ(record.items[i].state, allowed ? QueueState::Waiting : states[i]) << state_name(states[i]);
    EXPECT_EQ(record.items[i].error.has_value(), !allowed) << state_name(states[i]);
  }
  QueueRecord record = record_of(states);
  record.paused = true;
  // Resuming also sets stopped items waiting, as the last entry below shows. A failed item stays
  // failed and needs a retry of its own.
  record.resume();
  EXPECT_FALSE(record.paused);
  std::vector<QueueState> after;
  for (const auto& item : record.items) after.push_back(item.state);
  EXPECT_EQ(after, (std::vector<QueueState>{QueueState::Waiting, QueueState::Rendering, QueueState::Done,
                                            QueueState::Failed, QueueState::Waiting}));
  // Only the done item c goes. The failed d stays, and e, which was stopped, is waiting since the
  // resume.
  record.clear_finished();
  EXPECT_EQ(order_of(record), "abde");
}

TEST(QueueRecord, AddedItemsWaitWithIdsOfTheirOwn) {
  QueueRecord record;
  auto ids = record.add({request_for("/a.mp4"), request_for("/b.mp4"), request_for("/c.mp4")});
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
  for (const auto& item : record.items) EXPECT_EQ(item.state, QueueState::Waiting);
  // The next item is the first waiting one in list order, so requests are taken in the order they
  // were added.
  EXPECT_EQ(record.next_waiting()->request.input_path, "/a.mp4");
}

TEST(QueueRecord, ItsJsonHasTheKeysFrontEndsRead) {
  QueueRecord record = record_of({QueueState::Done, QueueState::Failed});
  record.items[0].output_path = "/out/clip_kestrova_vhs_2x.mp4";
  record.items[0].progress = Json{{"stage", "Upscale Complete!"}, {"percent", 100}};
  record.items[1].error = "Failed to probe";
  record.items[1].request.settings.segment_frames = 8;
  record.items[1].request.settings.target_fps = 60.0;
  Json json = to_json(record);
  // Compared as whole text, so key order and optional keys count: an unset targetFps or progress
  // is written as null, while outputPath and error appear only on the item that has them.
  EXPECT_EQ(json.dump(),
            R"({"paused":false,"items":[)"
            R"({"id":"a","inputPath":"/videos/clip.mp4","state":"done","settings":{"preset":"vhs","scale":2,)"
            R"("targetFps":null,"deinterlace":false,"ivtc":true,"reuseHeldPictures":true,"exportDir":"/out"},)"
            R"("progress":{"stage":"Upscale Complete!","percent":100},"outputPath":"/out/clip_kestrova_vhs_2x.mp4"},)"
            R"({"id":"b","inputPath":"/videos/clip.mp4","state":"failed","settings":{"preset":"vhs","scale":2,)"
            R"("targetFps":60.0,"deinterlace":false,"ivtc":true,"reuseHeldPictures":true,"exportDir":"/out"},)"
            R"("progress":null,"error":"Failed to probe"}]})");
  // The segment length is saved, never shown.
  EXPECT_EQ(to_saved_json(record)["items"][1]["segmentFrames"], 8);
  // An unset segment length is left out of the saved item, not written as null.
  EXPECT_FALSE(to_saved_json(record)["items"][0].contains("segmentFrames"));
}

TEST(QueueRecord, ReadBackTheRenderingItemIsStoppedAndTheQueuePausedWhenWorkIsLeft) {
  test_support::TempFolder folder;
  const std::string clip = (folder / "clip.mp4").string();
  test_support::write_file(clip, "a file");
  struct Case {
    std::vector<QueueState> states;
    std::vector<QueueState> loaded;
    bool paused;
  };
  // Stopped and waiting items count as work left, done and failed ones do not. A single stopped
  // item is enough to pause the queue, even though the record was saved unpaused.
  const std::vector<Case> cases{
      {{QueueState::Done, QueueState::Rendering, QueueState::Waiting},
       {QueueState::Done, QueueState::Stopped, QueueState::Waiting},
       true},
      {{QueueState::Stopped}, {QueueState::Stopped}, true},
      {{QueueState::Done, QueueState::Failed}, {QueueState::Done, QueueState::Failed}, false},
      {{}, {}, false},
  };
  for (const auto& c : cases) {
    QueueRecord record = record_of(c.states);
    // The clip exists on disk, so a missing source plays no part in the states compared.
    for (auto& item : record.items) item.request.input_path = clip;
    if (!record.items.empty()) record.items[0].request.settings.segment_frames = 12;
    // Dumping and parsing again takes the record through real text, as a saved file would.
    auto loaded = queue_record_from_saved(Json::parse(to_saved_json(record).dump()));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    std::vector<QueueState> states;
    for (const auto& item : loaded.value().items) states.push_back(item.state);
    EXPECT_EQ(states, c.loaded);
    EXPECT_EQ(loaded.value().paused, c.paused);
    if (!record.items.empty()) {
      EXPECT_EQ(loaded.value().items[0].request.settings.segment_frames, 12u);
      // The settings are compared in their shown form, which leaves out the segment length; that
      // is why it has a check of its own above.
      EXPECT_EQ(to_json(loaded.value())["items"][0]["settings"], to_json(record)["items"][0]["settings"]);
    }
  }
}

TEST(QueueRecord, ASavedRecordThatDoesNotFitIsRefusedSayingWhy) {
  // A valid item from which several cases are made by a single change. The last check of the test
  // loads it unaltered, which shows that those refusals come from the change and not from the
  // item.
  const std::string item =
      R"({"id":"a","inputPath":"/v.mp4","state":"waiting","settings":{"preset":"vhs","scale":2,"targetFps":null,)"
      R"("deinterlace":false,"ivtc":true,"reuseHeldPictures":true,"exportDir":""},"progress":null})";
  struct Case {
    std::string text;
    std::string error_part;
  };
  // Each replace works on a copy and its count must equal the length of the text it cuts out: 7
  // for waiting, 9 for "scale":2 and 15 for "progress":null. A wrong count would break the JSON
  // itself, and the case would no longer test the record's rules.
  const std::vector<Case> cases{
      {"[]", "not a JSON object"},
      {R"({"paused":true})", "no list of items"},
      {R"({"items":[5]})", "not an object"},
      {R"({"items":[{"id":"a"}]})", "inputPath"},
      {R"({"items":[)" + item + "," + item + "]}", "two items have the id a"},
      {R"({"items":[)" + std::string(item).replace(item.find("waiting"), 7, "sleeping") + "]}", "sleeping"},
      {R"({"items":[)" + std::string(item).replace(item.find("\"scale\":2"), 9, "\"scale\":\"2\"") + "]}", "scale"},
      {R"({"items":[)" + std::string(item).replace(item.find("\"progress\":null"), 15, "\"progress\":3") + "]}",
       "progress"},
  };
  for (const auto& c : cases) {
    auto loaded = queue_record_from_saved(Json::parse(c.text));
    ASSERT_FALSE(loaded.ok()) << c.text;
    // Only a part of the message is looked for, the part that tells which rule was broken, so the
    // wording around it can change.
    EXPECT_NE(loaded.error().find(c.error_part), std::string::npos) << loaded.error();
  }
  EXPECT_TRUE(queue_record_from_saved(Json::parse(R"({"items":[)" + item + "]}")).ok());
}

TEST(QueueRecord, ItemsWhoseSourceHasGoneFailSayingSo) {
  test_support::TempFolder folder;
  const std::string here = (folder / "here.mp4").string();
  test_support::write_file(here, "a file");
  const std::string gone = (folder / "gone.mp4").string();
  QueueRecord record = record_of({QueueState::Waiting, QueueState::Stopped, QueueState::Done, QueueState::Waiting});
  record.items[0].request.input_path = gone;
  record.items[1].request.input_path = gone;
  record.items[2].request.input_path = gone;  // a done item keeps its result
  // Waiting like the first item, but with its file in place, so the missing file alone makes the
  // difference.
  record.items[3].request.input_path = here;
  // A stopped item would wait again on resume, so it fails here along with the waiting one.
  record.fail_gone_sources();
  EXPECT_EQ(record.items[0].state, QueueState::Failed);
  EXPECT_EQ(record.items[0].error, "The video is no longer at " + gone + ".");
  EXPECT_EQ(record.items[1].state, QueueState::Failed);
  EXPECT_EQ(record.items[2].state, QueueState::Done);
  EXPECT_EQ(record.items[3].state, QueueState::Waiting);
}

}  // namespace
}  // namespace kestrova::app
