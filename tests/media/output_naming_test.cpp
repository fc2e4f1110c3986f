// Where a full render is written: the export folder or the source's folder, and a file name that
// says how the file was made.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "media/output_naming.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::media {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Checks how a source path, an export setting, a preset and a number become one output path. The
// parameterized cases are mostly decided by the text alone, using paths that are not expected to
// exist; the tests at the end create real folders, a link and files, because an existing folder is
// treated differently from a missing one. A derived name joins the source's stem, a product
// marker, the preset label and the number, while an export setting that counts as a complete file
// path overrides all of these.
const std::string kSource = "/Volumes/Media/Movies/holiday.mov";

struct NamingCase {
  const char* label;
  std::string input;
  // Empty means beside the source. An existing folder or a path ending in a slash receives a
  // derived name, and other paths are used unchanged.
  std::string output;
  // Absent and empty differ: an absent preset is labelled vhs, while an empty one leaves its place
  // in the name blank, giving two underscores in a row.
  std::optional<std::string> preset;
  // Written as a scale such as 2x, or as a frame rate such as 60fps when the preset is fps60.
  std::uint32_t number;
  std::string expected;
};

class OutputNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, GivesThePathOfTheFinishedFile) {
  const NamingCase& c = GetParam();
  EXPECT_EQ(compute_output_path(c.input, c.output, c.preset, c.number), c.expected);
}

// The labels become test names, so they must be unique within a suite and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Examples, OutputNaming,
    ::testing::Values(
        NamingCase{"beside_source", kSource, "", "vhs", 2, "/Volumes/Media/Movies/holiday_kestrova_vhs_2x.mp4"},
        NamingCase{"missing_folder_with_slash", kSource, "/Volumes/Media/Export/", "lowres", 2,
                   "/Volumes/Media/Export/holiday_kestrova_lowres_2x.mp4"},
        NamingCase{"motion_60", kSource, "", "fps60", 60, "/Volumes/Media/Movies/holiday_kestrova_60fps.mp4"},
        NamingCase{"absent_preset", kSource, "", std::nullopt, 4, "/Volumes/Media/Movies/holiday_kestrova_vhs_4x.mp4"},
        NamingCase{"complete_file_path_vhs", kSource, "/Volumes/Media/out.mov", "vhs", 2, "/Volumes/Media/out.mov"},
        NamingCase{"complete_file_path_fps60", kSource, "/Volumes/Media/out.mov", "fps60", 120,
                   "/Volumes/Media/out.mov"},
        NamingCase{"complete_file_path_absent", kSource, "/Volumes/Media/out.mov", std::nullopt, 0,
                   "/Volumes/Media/out.mov"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// Only the last extension is removed, so archive.tar.gz keeps archive.tar, and a leading dot does
// not start an extension, so .clip stays whole. Where no usable stem is left, as with an empty
// source, the root, ".." or bytes that are not UTF-8, the name falls back to "video". Presets are
// matched with case, so FPS60 is an ordinary label with 2x after it.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, OutputNaming,
    ::testing::Values(
        // A deleted export folder given without a trailing "/" is a complete file path.
        NamingCase{"missing_folder_without_slash", kSource, "/Volumes/Media/Export", "vhs", 2, "/Volumes/Media/Export"},
        NamingCase{"trailing_backslash", kSource, "C:\\Exports\\", "anime", 4,
                   "C:\\Exports\\/holiday_kestrova_anime_4x.mp4"},
        NamingCase{"double_extension", "/v/archive.tar.gz", "", "vhs", 2, "/v/archive.tar_kestrova_vhs_2x.mp4"},
        NamingCase{"hidden_file", "/v/.clip", "", "vhs", 2, "/v/.clip_kestrova_vhs_2x.mp4"},
        NamingCase{"hidden_file_with_extension", "/v/.clip.mov", "", "vhs", 2, "/v/.clip_kestrova_vhs_2x.mp4"},
        NamingCase{"no_extension", "/v/tape 1", "", "lowres", 4, "/v/tape 1_kestrova_lowres_4x.mp4"},
        NamingCase{"motion_120", kSource, "", "fps60", 120, "/Volumes/Media/Movies/holiday_kestrova_120fps.mp4"},
        NamingCase{"unknown_preset_kept", kSource, "", "video", 2,
                   "/Volumes/Media/Movies/holiday_kestrova_video_2x.mp4"},
        NamingCase{"case_differs", kSource, "", "FPS60", 2, "/Volumes/Media/Movies/holiday_kestrova_FPS60_2x.mp4"},
        NamingCase{"empty_preset_is_its_own_label", kSource, "", "", 2,
                   "/Volumes/Media/Movies/holiday_kestrova__2x.mp4"},
        // The label "60fps" always names the frame rate, whichever preset text produced it.
        NamingCase{"label_60fps_from_text", kSource, "", "60fps", 48,
                   "/Volumes/Media/Movies/holiday_kestrova_48fps.mp4"},
        NamingCase{"number_zero", kSource, "", "anime", 0, "/Volumes/Media/Movies/holiday_kestrova_anime_0x.mp4"},
        NamingCase{"largest_number", kSource, "", "vhs", 4294967295u,
                   "/Volumes/Media/Movies/holiday_kestrova_vhs_4294967295x.mp4"},
        NamingCase{"bare_file_name", "holiday.mov", "", "vhs", 2, "holiday_kestrova_vhs_2x.mp4"},
        NamingCase{"current_folder_prefix", "./holiday.mov", "", "vhs", 2, "./holiday_kestrova_vhs_2x.mp4"},
        NamingCase{"source_in_root", "/holiday.mov", "", "vhs", 2, "/holiday_kestrova_vhs_2x.mp4"},
        NamingCase{"root", "/", "", "vhs", 2, "./video_kestrova_vhs_2x.mp4"},
        NamingCase{"empty_source", "", "", "anime", 4, "./video_kestrova_anime_4x.mp4"},
        NamingCase{"source_ending_in_dot_dot", "/v/clips/..", "", "vhs", 2, "/v/clips/video_kestrova_vhs_2x.mp4"},
        NamingCase{"stem_not_utf8", "/v/caf\xE9.mov", "", "vhs", 2, "/v/video_kestrova_vhs_2x.mp4"},
        NamingCase{"stem_utf8", "/v/caf\xC3\xA9 \"1\".mov", "", "vhs", 2, "/v/caf\xC3\xA9 \"1\"_kestrova_vhs_2x.mp4"},
        NamingCase{"trailing_slash_on_source", "/v/holiday.mov/", "", "vhs", 2, "/v/holiday_kestrova_vhs_2x.mp4"},
        NamingCase{"existing_root_folder", kSource, "/", "vhs", 2, "/holiday_kestrova_vhs_2x.mp4"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

// What the export folder is, is decided by the file system at the time of the call.
TEST(OutputNamingOnDisk, ExistingFoldersGetTheDerivedNameAndNothingIsCreated) {
  TempFolder folder;
  fs::create_directories(folder / "Export");
  // A link to a folder has to count as a folder, so the name is derived inside it and the path
  // keeps the link's own name.
  fs::create_directory_symlink(folder / "Export", folder / "linked export");
  test_support::write_file(folder / "existing.mp4", "x");

  const std::string exported = (folder / "Export").string();
  EXPECT_EQ(compute_output_path(kSource, exported, "anime", 4), exported + "/holiday_kestrova_anime_4x.mp4");
  // The trailing slash must not be doubled, so both spellings of the folder give the same path.
  EXPECT_EQ(compute_output_path(kSource, exported + "/", "anime", 4), exported + "/holiday_kestrova_anime_4x.mp4");
  EXPECT_EQ(compute_output_path(kSource, (folder / "linked export").string(), "vhs", 2),
            (folder / "linked export").string() + "/holiday_kestrova_vhs_2x.mp4");
  // An existing file, like a missing path, is a complete output path.
  EXPECT_EQ(compute_output_path(kSource, (folder / "existing.mp4").string(), "vhs", 2),
            (folder / "existing.mp4").string());
  // The only difference from the missing folder below is the final slash, and it decides between a
  // file path and a folder.
  EXPECT_EQ(compute_output_path(kSource, (folder / "gone").string(), "vhs", 2), (folder / "gone").string());

  const std::string missing = (folder / "missing").string() + "/";
  EXPECT_EQ(compute_output_path(kSource, missing, "vhs", 2), missing + "holiday_kestrova_vhs_2x.mp4");
  // Computing a path must leave the disk alone: neither the missing folder nor the output file may
  // appear.
  EXPECT_FALSE(fs::exists(folder / "missing"));
  EXPECT_FALSE(fs::exists(folder / "Export/holiday_kestrova_anime_4x.mp4"));
}

// The same settings give the same path every time.
TEST(OutputNamingOnDisk, IsTheSameForTheSameSettings) {
  TempFolder folder;
  const std::string source = (folder / "clip.mp4").string();
  test_support::write_file(source, "x");
  std::string first = compute_output_path(source, "", "vhs", 2);
  EXPECT_EQ(first, (folder / "clip_kestrova_vhs_2x.mp4").string());
  // The result now exists on disk. The second call must still return the same path, without adding
  // a counter to avoid it, so a caller that wants to keep an earlier render has to check for it.
  test_support::write_file(first, "rendered");
  EXPECT_EQ(compute_output_path(source, "", "vhs", 2), first);
}

}  // namespace
}  // namespace kestrova::media
