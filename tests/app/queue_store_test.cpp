// The render queue's file: saved in one step, read back, and a file that cannot be read kept aside.

#include "app/queue_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/environment_scope.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/working_directory.h"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

QueueRecord record_with(const std::string& input) {
  RenderRequest request;
  request.input_path = input;
  QueueRecord record;
  record.add({request});
  record.items[0].state = QueueState::Rendering;
  return record;
}

TEST(QueueStore, LivesInTheUsersDataFolder) {
  test_support::EnvironmentScope data("XDG_DATA_HOME", "/srv/data/ana");
  EXPECT_EQ(default_queue_file(), "/srv/data/ana/kestrova/queue.json");
}

// Test runs have a data folder of their own (private_data_folder.cpp): a dispatcher made with the
// default queue file never reads, moves aside or writes the queue of whoever runs the tests.
TEST(QueueStore, TestRunsKeepTheirQueueInATemporaryFolderOfTheirOwn) {
  const fs::path file = default_queue_file();
  const fs::path temporary = fs::temp_directory_path();
  EXPECT_TRUE(std::mismatch(temporary.begin(), temporary.end(), file.begin(), file.end()).first == temporary.end())
      << file << " is not under " << temporary;
  if (const char* home = std::getenv("HOME")) {
    EXPECT_NE(file, fs::path(home) / ".local/share/kestrova/queue.json");
  }
}

TEST(QueueStore, SavesInOneStepIntoANewFolderAndReadsBack) {
  test_support::TempFolder folder;
  const fs::path file = folder / "data/kestrova/queue.json";
  const std::string clip = (folder / "clip.mp4").string();
  write_file(clip, "a file");
  QueueStore store(file);
  EXPECT_TRUE(store.load().record.items.empty()) << "no file: an empty queue";
  EXPECT_FALSE(store.load().record.paused);
  ASSERT_TRUE(store.save(record_with(clip)).ok());
  // Nothing but the file itself is left in its folder (no temporary file).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  auto loaded = QueueStore(file).load();
  EXPECT_FALSE(loaded.problem);
  ASSERT_EQ(loaded.record.items.size(), 1u);
  EXPECT_EQ(loaded.record.items[0].state, QueueState::Stopped) << "it was rendering when the program ended";
  EXPECT_TRUE(loaded.record.paused);
}

TEST(QueueStore, WithoutAPathKeepsTheQueueInMemoryOnly) {
  test_support::TempFolder folder;
  test_support::WorkingDirectoryScope here(folder.path());
  QueueStore store{fs::path()};
  EXPECT_TRUE(store.save(record_with("/v.mp4")).ok());
  EXPECT_TRUE(store.load().record.items.empty());
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(QueueStore, AFileThatCannotBeReadIsKeptAsideAndTheQueueStartsEmpty) {
  const std::vector<std::string> contents{"", "{\"items\":[", "not json", R"({"items":[{"id":1}]})", "[]"};
  for (const auto& content : contents) {
    test_support::TempFolder folder;
    const fs::path file = folder / "queue.json";
    write_file(file, content);
    QueueStore store(file);
    auto loaded = store.load();
    EXPECT_TRUE(loaded.record.items.empty()) << content;
    ASSERT_TRUE(loaded.problem) << content;
    EXPECT_NE(loaded.problem->find("queue.json.bad"), std::string::npos) << *loaded.problem;
    EXPECT_EQ(read_file(folder / "queue.json.bad"), content);
    EXPECT_FALSE(fs::exists(file));
    // What is saved next does not touch the copy kept aside.
    ASSERT_TRUE(store.save(QueueRecord{}).ok());
    EXPECT_EQ(read_file(folder / "queue.json.bad"), content);
  }
}

TEST(QueueStore, AFileThatCanBeNeitherReadNorKeptAsideIsNeverOverwritten) {
  test_support::TempFolder folder;
  // A folder where the file should be: it cannot be read, and renaming it onto an existing
  // folder that is not empty fails.
  const fs::path file = folder / "queue.json";
  fs::create_directories(file);
  fs::create_directories(folder / "queue.json.bad/full");
  QueueStore store(file);
  auto loaded = store.load();
  ASSERT_TRUE(loaded.problem);
  EXPECT_NE(loaded.problem->find("not saved"), std::string::npos) << *loaded.problem;
  EXPECT_FALSE(store.save(QueueRecord{}).ok());
  EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
}  // namespace kestrova::app
