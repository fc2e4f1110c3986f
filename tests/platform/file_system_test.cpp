// Telling files apart by what they are, not by how their paths are spelt, and making new ones.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_system.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

TEST(FileIdentity, EverySpellingOfOneFileIsTheSameFile) {
  TempFolder folder;
  fs::path file = folder.path() / "clip.mp4";
  test_support::write_file(file, "video");
  // The symbolic link leads to the file by name, the hard link is a second name for it. copy.mp4
  // has equal content but is a file of its own, so comparing content or size would give the wrong
  // answer.
  fs::create_symlink(file, folder.path() / "link.mp4");
  fs::create_hard_link(file, folder.path() / "other.mp4");
  fs::create_directories(folder.path() / "sub");
  test_support::write_file(folder.path() / "copy.mp4", "video");
  auto original = identify_file(file);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->size, 5u);
  for (const fs::path& spelling : {folder.path() / "link.mp4", folder.path() / "other.mp4",
                                   folder.path() / "sub" / ".." / "clip.mp4", folder.path() / "." / "clip.mp4"}) {
    auto same = identify_file(spelling);
    ASSERT_TRUE(same) << spelling;
    EXPECT_TRUE(original->same_file(*same)) << spelling;
  }
  EXPECT_FALSE(original->same_file(*identify_file(folder.path() / "copy.mp4")));
  // A missing file has no identity, which is told apart from a different one.
  EXPECT_FALSE(identify_file(folder.path() / "missing.mp4"));
}

// Outputs are readable as the user's umask says (media servers, group members, shares), like any
// file a program writes.
TEST(NewFile, IsCreatedOnceWithTheUmasksPermissions) {
  TempFolder folder;
  struct Case {
    mode_t umask;
    fs::perms expected;
  };
  using fs::perms;
  // New files ask for 0666 and the umask takes bits away: 022 leaves 0644, 002 leaves 0664 and 077
  // leaves 0600.
  const Case cases[] = {
      {022, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
      {002, perms::owner_read | perms::owner_write | perms::group_read | perms::group_write | perms::others_read},
      {077, perms::owner_read | perms::owner_write},
  };
  for (const Case& c : cases) {
    // The umask belongs to the whole process, so it is put back before any ASSERT can leave the
    // test early.
    mode_t before = ::umask(c.umask);
    // The number is written in decimal, 022 as 18. The names must differ because an existing file
    // is refused.
    fs::path file = folder.path() / ("result-" + std::to_string(c.umask) + ".part");
    auto created = create_new_file(file);
    ::umask(before);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(fs::status(file).permissions() & perms::all, c.expected) << "umask " << c.umask;
  }
  fs::path file = folder.path() / "result.part";
  ASSERT_TRUE(create_new_file(file).ok());
  // The second call must fail instead of opening or emptying the file, so two writers cannot both
  // claim one name.
  auto again = create_new_file(file);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "File exists (os error 17)");
  // A missing parent folder is reported, not created.
  EXPECT_EQ(create_new_file(folder.path() / "gone" / "x").error(), "No such file or directory (os error 2)");
}

TEST(AtomicWrite, ReplacesTheContentInOneStepAndLeavesNothingElse) {
  TempFolder folder;
  fs::path file = folder.path() / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "first").ok());
  EXPECT_EQ(test_support::read_file(file), "first");
  // The second content is much longer and has to replace the first completely.
  ASSERT_TRUE(write_file_atomically(file, std::string(100000, 'x')).ok());
  EXPECT_EQ(test_support::read_file(file), std::string(100000, 'x'));
  // One entry in the folder means that no temporary file was left beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  auto missing = write_file_atomically(folder.path() / "gone" / "state.json", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kestrova::platform
