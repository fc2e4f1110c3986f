// Where "Try with sample video" finds the clip on disk: the configured copy when it exists, else a
// copy of the embedded clip in the user's cache folder, written once.

#include "shell/sample_path.h"

#include <gtest/gtest.h>

#include <chrono>

#include "shell/asset_table.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Gives an empty string when the clip is not embedded, which SetUp turns into a failure before a
// test body runs.
std::string embedded_clip() {
  auto clip = find_page_file(kDemonstrationClipAsset);
  return clip ? clip->content : std::string();
}

// The paths are built from `root`, so it has to stay declared before them. No file exists at
// first: each test creates the ones it needs.
class DemonstrationClipPath : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(clip.empty()) << "the page's build embeds the clip"; }

  TempFolder root;
  fs::path configured = root / "share/kestrova/demo_sample.mp4";
  fs::path cache = root / "cache";
  fs::path cached = cache / "kestrova/demo_sample.mp4";
  std::string clip = embedded_clip();
};

// The file's text differs from the embedded clip, so this also shows that the configured copy is
// used without comparing its content.
TEST_F(DemonstrationClipPath, IsTheConfiguredCopyWhenItExists) {
  test_support::write_file(configured, "clip");
  EXPECT_EQ(demonstration_clip_path(configured, cache), configured.string());
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(DemonstrationClipPath, WritesTheEmbeddedClipToTheCacheOnce) {
  EXPECT_EQ(demonstration_clip_path(configured, cache), cached.string());
  EXPECT_EQ(test_support::read_file(cached), clip);
  // Dating the copy a day back makes a second write visible: it would move the time forward to
  // now.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(cached, stamp);
  EXPECT_EQ(demonstration_clip_path(configured, cache), cached.string());
  EXPECT_EQ(fs::last_write_time(cached), stamp) << "an intact copy is not written again";
  EXPECT_EQ(std::distance(fs::directory_iterator(cached.parent_path()), fs::directory_iterator()), 1)
      << "no partial file is left behind";
}

// Half a clip stands for a write that was cut short; its mere existence must not be enough.
TEST_F(DemonstrationClipPath, ReplacesAnIncompleteCopy) {
  test_support::write_file(cached, clip.substr(0, clip.size() / 2));
  EXPECT_EQ(demonstration_clip_path(configured, cache), cached.string());
  EXPECT_EQ(test_support::read_file(cached), clip);
}

// A plain file at the cache path stops folders from being created below it, even for a user whom
// permissions would not stop. The configured path is returned although nothing exists there.
TEST_F(DemonstrationClipPath, FallsBackToTheConfiguredPathWhenTheCacheCannotBeWritten) {
  test_support::write_file(cache, "a file where the folder should be");
  EXPECT_EQ(demonstration_clip_path(configured, cache), configured.string());
}

}  // namespace
}  // namespace kestrova::shell
