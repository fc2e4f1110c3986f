// What becomes of finished previews' folders: the window keeps only the pair on show (removed when
// the next one finishes, when discarded and when the window goes), the command line keeps every
// pair, and nothing but a preview's own work folder is ever removed.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_dispatcher.h"
#include "app/event_sink.h"
#include "app/preview_retention.h"
#include "core/json.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Checks which folders count as a preview's own and when they are deleted. preview_in writes two
// small files and returns the output naming them, a retention is told of it through finished(),
// and the tests then look at the disk to see what is left. The last test reaches the same
// retention through the dispatcher's discard_preview command.
class NoEvents : public EventSink {
 public:
  void emit(std::string_view, const core::Json&) override {}
};

// A preview's folder as the render leaves it: both clips in TMPDIR/kestrova_preview_<ms>.
core::PreviewOutput preview_in(const fs::path& folder) {
  test_support::write_file(folder / "original_3s.mp4", "original");
  test_support::write_file(folder / "enhanced_3s.mp4", "enhanced");
  return {(folder / "original_3s.mp4").string(), (folder / "enhanced_3s.mp4").string(), 3.0, 64, 48};
}

// The answer comes from the two paths alone, as the test creates none of these folders. Both clips
// must share one folder, and its name must be kestrova_preview_ with something after it; a bare
// file name has no folder to give.
TEST(PreviewFolderOf, IsThePreviewWorkFolderThatHoldsBothClips) {
  struct Case {
    const char* original;
    const char* enhanced;
    std::optional<fs::path> folder;
  };
  const Case cases[] = {
      {"/tmp/kestrova_preview_17/original_3s.mp4", "/tmp/kestrova_preview_17/enhanced_3s.mp4",
       "/tmp/kestrova_preview_17"},
      {"/tmp/kestrova_preview_17/original_3s.mp4", "/tmp/kestrova_preview_18/enhanced_3s.mp4", std::nullopt},
      {"/home/ana/original_3s.mp4", "/home/ana/enhanced_3s.mp4", std::nullopt},
      {"/tmp/kestrova_full_17/original_3s.mp4", "/tmp/kestrova_full_17/enhanced_3s.mp4", std::nullopt},
      {"/tmp/kestrova_preview_/original_3s.mp4", "/tmp/kestrova_preview_/enhanced_3s.mp4", std::nullopt},
      {"original_3s.mp4", "enhanced_3s.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preview_folder_of({c.original, c.enhanced, 3.0, 1, 1}), c.folder) << c.original << " " << c.enhanced;
  }
}

TEST(KeepLatestPreview, RemovesAPreviewWhenTheNextFinishesWhenDiscardedAndWhenItGoes) {
  TempFolder temp;
  const fs::path first = temp / "kestrova_preview_1";
  const fs::path second = temp / "kestrova_preview_2";
  const fs::path third = temp / "kestrova_preview_3";
  {
    // The inner block ends the retention's life before the last check, so the third folder can
    // only have gone through its destructor.
    KeepLatestPreview kept;
    kept.finished(preview_in(first));
    EXPECT_TRUE(fs::exists(first));
    kept.finished(preview_in(second));
    EXPECT_FALSE(fs::exists(first)) << "the next preview replaces it";
    EXPECT_TRUE(fs::exists(second / "enhanced_3s.mp4"));
    // Finishing with the folder already held must not count as a replacement, or the clips just
    // reported would be deleted.
    kept.finished(preview_in(second));
    EXPECT_TRUE(fs::exists(second)) << "the same preview again is kept";
    kept.discard();
    EXPECT_FALSE(fs::exists(second)) << "a discarded preview goes";
    // A second discard has nothing left to remove and must do no harm; the retention can still
    // take a new preview afterwards.
    kept.discard();
    kept.finished(preview_in(third));
  }
  EXPECT_FALSE(fs::exists(third)) << "the last one goes with its owner";
}

TEST(KeepLatestPreview, NeverRemovesAFolderThatIsNotAPreviewOfItsOwn) {
  TempFolder temp;
  const fs::path videos = temp / "Videos";
  KeepLatestPreview kept;
  // These clips have the same file names as a real preview's, so only the folder's name protects
  // them, both when the next preview finishes and on discard.
  kept.finished(preview_in(videos));
  kept.finished(preview_in(temp / "kestrova_preview_5"));
  kept.discard();
  EXPECT_TRUE(fs::exists(videos / "original_3s.mp4"));
  EXPECT_TRUE(fs::exists(videos / "enhanced_3s.mp4"));
}

TEST(KeepEveryPreview, LeavesEveryPairToItsCaller) {
  TempFolder temp;
  const fs::path first = temp / "kestrova_preview_1";
  const fs::path second = temp / "kestrova_preview_2";
  {
    // The block makes the destructor run too, so neither finishing, discarding nor destruction may
    // delete a pair.
    KeepEveryPreview every;
    every.finished(preview_in(first));
    every.finished(preview_in(second));
    every.discard();
  }
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

// discard_preview answers null at once, with or without a preview to discard, and takes the
// window's preview away.
TEST(DiscardPreview, RemovesThePreviewOnShowAndAnswersNull) {
  TempFolder temp;
  const fs::path folder = temp / "kestrova_preview_9";
  NoEvents events;
  auto retention = std::make_unique<KeepLatestPreview>();
  // Taken before the pointer is moved into the dispatcher: the move hands over ownership but
  // leaves the object where it is, so the reference stays good while its new owner keeps it.
  KeepLatestPreview& kept = *retention;
  CommandDispatcher dispatcher(events, ProgramCommands::OnWorker, nullptr, std::move(retention));
  kept.finished(preview_in(folder));
  std::vector<Reply> answers;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(
        dispatcher.dispatch("discard_preview", core::Json::object(), [&](Reply reply) { answers.push_back(reply); }),
        Dispatch::Handled);
  }
  ASSERT_EQ(answers.size(), 2u) << "answered before dispatch returns";
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(core::to_json_text(answer.value()), "null");
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace kestrova::app
