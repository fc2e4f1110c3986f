// Where the tool directory and the media tools are found: the application bundle, beside the
// executable, the development checkout, then system installations.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "media/tool_location.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/working_directory.h"

namespace kestrova::media {
namespace {

using test_support::TempFolder;
using test_support::WorkingDirectoryScope;

// Lays out folders, files and links below a temporary root and checks which tool directory or
// program path the lookup picks. The ToolDirectory tests hand the executable and working directory
// to tool_directory_for as arguments, while the MediaToolLookup tests change the real working
// directory and call the lookups that take none. In both, folders of the installed program come
// before those of the working directory, and system locations matter only for a single tool that
// the chosen directory lacks.
class ToolDirectory : public ::testing::Test {
 protected:
  // Creates missing parents too and accepts a folder that is already there, so a test may name
  // overlapping paths in any order.
  fs::path folder(const fs::path& relative) {
    fs::create_directories(root / relative);
    return root / relative;
  }
  fs::path file(const fs::path& relative) {
    test_support::write_file(root / relative, "");
    return root / relative;
  }

  TempFolder root;
  // An installed application: the executable in Contents/MacOS.
  fs::path bundle_exe() { return folder("Kestrova.app/Contents/MacOS") / "kestrova"; }
  fs::path elsewhere() { return folder("elsewhere"); }
};

// The installed program's own folders, nearest first (on macOS the bundle's Resources, then
// beside the executable), before anything else.
TEST_F(ToolDirectory, TheInstalledProgramsFoldersComeFirstInOrder) {
  // bundle_exe creates Contents/MacOS but no kestrova file in it: the lookup works from the path's
  // parent folder, not from the program itself.
  fs::path exe = bundle_exe();
  auto installed = platform::installed_tool_folders(exe.parent_path());
  // With an empty list the loops below would do nothing and the order would go unchecked.
  ASSERT_FALSE(installed.empty());
  for (const auto& candidate : installed) fs::create_directories(candidate);
  fs::path cwd = elsewhere();
  // This folder exists from the start, so a lookup that preferred the working directory would
  // already fail on the first pass.
  folder("elsewhere/binaries");
  // All candidates exist at first. Each one is deleted once it has been found, which forces the
  // next in the list to win, until the working directory is all that remains.
  for (const auto& expected : installed) {
    EXPECT_EQ(tool_directory_for(exe, cwd), expected);
    fs::remove_all(expected);
  }
  EXPECT_EQ(tool_directory_for(exe, cwd), cwd / "binaries");
}

#if !defined(__APPLE__)
// A package puts the program in PREFIX/bin and its tools in PREFIX/lib/kestrova: found from the
// program's own folder, whatever the working directory holds.
TEST_F(ToolDirectory, TheInstalledToolFolderBesideBinIsFound) {
  fs::path exe = folder("usr/bin") / "kestrova";
  fs::path tools = folder("usr/lib/kestrova");
  fs::path cwd = elsewhere();
  folder("elsewhere/binaries");
  EXPECT_EQ(tool_directory_for(exe, cwd), tools);
}
#endif

TEST_F(ToolDirectory, BinariesBesideTheExecutableWhenTheBundleHasNone) {
  fs::path exe = bundle_exe();
  folder("Kestrova.app/Contents/MacOS/binaries");
  EXPECT_EQ(tool_directory_for(exe, elsewhere()), root / "Kestrova.app/Contents/MacOS/binaries");
}

// Existence decides, not the kind of entry. The file is returned as if it were a folder, and a
// tool looked up below it is then simply not found.
TEST_F(ToolDirectory, ARegularFileNamedBinariesIsAccepted) {
  fs::path exe = bundle_exe();
  file("Kestrova.app/Contents/MacOS/binaries");
  fs::path found = tool_directory_for(exe, elsewhere());
  EXPECT_EQ(found, root / "Kestrova.app/Contents/MacOS/binaries");
  EXPECT_FALSE(platform::path_exists(found / "ffprobe"));
}

TEST_F(ToolDirectory, DanglingSymlinkCountsAsMissing) {
  fs::path exe = bundle_exe();
  // Both links exist but their target does not. The test follows the link, so each is passed over
  // and the search ends at the working directory.
  fs::create_directory_symlink(root / "nowhere", root / "Kestrova.app/Contents/Resources");
  fs::create_symlink(root / "nowhere", root / "Kestrova.app/Contents/MacOS/binaries");
  fs::path cwd = elsewhere();
  EXPECT_EQ(tool_directory_for(exe, cwd), cwd / "binaries");
}

TEST_F(ToolDirectory, SymlinkToAFolderIsFollowed) {
  fs::path exe = bundle_exe();
  fs::path real = folder("shared tools");
  fs::create_directory_symlink(real, root / "Kestrova.app/Contents/MacOS/binaries");
  // The answer is the path of the link itself, not the "shared tools" folder it leads to.
  EXPECT_EQ(tool_directory_for(exe, elsewhere()), root / "Kestrova.app/Contents/MacOS/binaries");
}

TEST_F(ToolDirectory, DevelopmentFolderFindsItsOwnBinaries) {
  fs::path cwd = folder("checkout/src");
  folder("checkout/src/binaries");
  // A decoy: in a working directory named src, its own binaries folder wins over a nested
  // src/binaries.
  folder("checkout/src/src/binaries");
  EXPECT_EQ(tool_directory_for(root / "build/kestrova", cwd), cwd / "binaries");
}

TEST_F(ToolDirectory, CheckoutRootFindsTheDevelopmentFoldersBinaries) {
  fs::path cwd = folder("checkout");
  folder("checkout/src/binaries");
  // The order is reversed for a folder not named src: src/binaries wins although binaries exists
  // as well.
  folder("checkout/binaries");
  EXPECT_EQ(tool_directory_for(root / "build/kestrova", cwd), cwd / "src/binaries");
}

// The development folder is recognised by its whole name, not by a suffix.
TEST_F(ToolDirectory, FolderNameIsComparedWhole) {
  // "resrc" ends in "src" but is not the development folder, so src/binaries below it is preferred
  // to its own binaries.
  fs::path cwd = folder("checkout/resrc");
  folder("checkout/resrc/binaries");
  folder("checkout/resrc/src/binaries");
  EXPECT_EQ(tool_directory_for(std::nullopt, cwd), cwd / "src/binaries");
}

TEST_F(ToolDirectory, NothingFoundGivesTheWorkingDirectorysBinariesUntested) {
  fs::path cwd = elsewhere();
  // The last resort is returned without checking that it exists, so callers can't take a returned
  // path as proof of a folder.
  EXPECT_EQ(tool_directory_for(bundle_exe(), cwd), cwd / "binaries");
  EXPECT_FALSE(fs::exists(cwd / "binaries"));
}

TEST_F(ToolDirectory, UnknownExecutableSkipsToTheWorkingDirectory) {
  fs::path cwd = folder("checkout");
  folder("checkout/src/binaries");
  EXPECT_EQ(tool_directory_for(std::nullopt, cwd), cwd / "src/binaries");
  // A bare executable name has no parent folder to look in.
  EXPECT_EQ(tool_directory_for(fs::path("kestrova"), cwd), cwd / "src/binaries");
}

TEST_F(ToolDirectory, UnreadableWorkingDirectoryIsTheCurrentFolder) {
  TempFolder empty;
  // With neither path given, the search depends on the real working directory. It has to start
  // empty for the first result, and adding src/binaries then changes the second. Both results stay
  // relative and keep their "./".
  WorkingDirectoryScope cwd(empty.path());
  EXPECT_EQ(tool_directory_for(std::nullopt, std::nullopt), fs::path("./binaries"));
  fs::create_directories(empty / "src/binaries");
  EXPECT_EQ(tool_directory_for(std::nullopt, std::nullopt), fs::path("./src/binaries"));
}

// The order of the list decides, a dangling link counts as missing, and the fallback comes back as
// given, without having to exist.
TEST(FirstExistingOr, TakesTheFirstExistingCandidateInOrder) {
  TempFolder root;
  test_support::write_file(root / "b", "");
  test_support::write_file(root / "c", "");
  fs::create_symlink(root / "gone", root / "dangling");
  const fs::path bare("ffmpeg");
  EXPECT_EQ(first_existing_or({root / "a", root / "b", root / "c"}, bare), root / "b");
  EXPECT_EQ(first_existing_or({root / "c", root / "b"}, bare), root / "c");
  EXPECT_EQ(first_existing_or({root / "dangling", root / "c"}, bare), root / "c");
  EXPECT_EQ(first_existing_or({root / "a", root / "dangling"}, bare), bare);
  EXPECT_EQ(first_existing_or({}, bare), bare);
}

// The whole lookup as the application runs it, from a working directory that holds the tools.
class MediaToolLookup : public ::testing::Test {
 protected:
  // The lookups under test also search the folders around the test executable, and one existing
  // there would win over the prepared root. A fatal failure in SetUp makes GoogleTest skip the
  // test body.
  void SetUp() override {
    auto exe = platform::executable_path();
    ASSERT_TRUE(exe.has_value());
    for (const auto& installed : platform::installed_tool_folders(exe->parent_path())) {
      ASSERT_FALSE(platform::path_exists(installed))
          << installed << " beside the test executable hides the tool directory under test";
    }
  }

  // The first of the system locations that exists, else the bare name.
  static fs::path system_tool(const char* name) {
    for (const auto& folder : platform::system_program_folders()) {
      if (platform::path_exists(folder / name)) return folder / name;
    }
    return name;
  }

  TempFolder root;
};

TEST_F(MediaToolLookup, ToolsInTheToolDirectoryComeFirst) {
  test_support::write_program(root / "binaries/ffmpeg", "exit 0");
  test_support::write_program(root / "binaries/ffprobe", "exit 0");
  WorkingDirectoryScope cwd(root.path());
  EXPECT_EQ(find_tool_directory(), root / "binaries");
  EXPECT_EQ(resolve_ffmpeg_bin(), root / "binaries/ffmpeg");
  EXPECT_EQ(resolve_ffprobe_bin(), root / "binaries/ffprobe");
}

TEST_F(MediaToolLookup, FfmpegAndFfprobeAreResolvedIndependently) {
  test_support::write_program(root / "binaries/ffmpeg", "exit 0");
  WorkingDirectoryScope cwd(root.path());
  EXPECT_EQ(resolve_ffmpeg_bin(), root / "binaries/ffmpeg");
  // The tool directory exists but holds no ffprobe, so this one tool comes from the system while
  // ffmpeg still comes from the directory.
  EXPECT_EQ(resolve_ffprobe_bin(), system_tool("ffprobe"));
}

TEST_F(MediaToolLookup, WithoutAToolDirectoryTheSystemToolsAreUsed) {
  WorkingDirectoryScope cwd(root.path());
  // The directory is reported although it was never created. The resolvers find no tool in it and
  // go on to the system locations.
  EXPECT_EQ(find_tool_directory(), root / "binaries");
  EXPECT_EQ(resolve_ffmpeg_bin(), system_tool("ffmpeg"));
  EXPECT_EQ(resolve_ffprobe_bin(), system_tool("ffprobe"));
}

// Nothing is cached: a tool added while the application runs is seen by the next lookup.
TEST_F(MediaToolLookup, EveryLookupSearchesAgain) {
  WorkingDirectoryScope cwd(root.path());
  EXPECT_EQ(resolve_ffprobe_bin(), system_tool("ffprobe"));
  test_support::write_program(root / "src/binaries/ffprobe", "exit 0");
  EXPECT_EQ(resolve_ffprobe_bin(), root / "src/binaries/ffprobe");
  // Removing the folder again shows that a path found earlier is not kept either.
  fs::remove_all(root / "src");
  EXPECT_EQ(resolve_ffprobe_bin(), system_tool("ffprobe"));
}

}  // namespace
}  // namespace kestrova::media
