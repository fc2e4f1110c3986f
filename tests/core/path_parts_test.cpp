// Paths taken apart by whole components, as the probe and the output naming see them.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/path_parts.h"

namespace kestrova::core {
namespace {

// An absent part is nullopt, which differs from an empty one: "holiday.mov" has the parent ""
// because it names no folder, while "/" has no parent at all.
struct PathCase {
  std::string path;
  std::optional<std::string> last;
  std::optional<std::string> stem;
  std::optional<std::string> parent;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PathCase. The cases carry no labels and are only numbered, so the printed path is what
// identifies a failing one.
void PrintTo(const PathCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class PathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathParts, AreTakenByWholeComponents) {
  const PathCase& c = GetParam();
  EXPECT_EQ(last_component(c.path), c.last);
  EXPECT_EQ(file_stem(c.path), c.stem);
  EXPECT_EQ(parent_folder(c.path), c.parent);
}

const std::nullopt_t none = std::nullopt;

// Only "." components and repeated or trailing slashes are dropped; ".." stays, so "a/b/../c.mp4"
// has the parent "a/b/..". A path ending in ".." has no last component or stem, yet "/v/.." still
// has the parent "/v". The stem ends before the last dot unless that dot is the first character:
// ".clip" stays whole, and "..." gives "..".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathParts,
    ::testing::Values(
        PathCase{"/Volumes/Media/Movies/holiday.mov", "holiday.mov", "holiday", "/Volumes/Media/Movies"},
        PathCase{"holiday.mov", "holiday.mov", "holiday", ""}, PathCase{"./holiday.mov", "holiday.mov", "holiday", "."},
        PathCase{"/holiday.mov", "holiday.mov", "holiday", "/"}, PathCase{"/a/b/", "b", "b", "/a"},
        PathCase{"//a//b//", "b", "b", "//a"}, PathCase{"a/.", "a", "a", ""},
        PathCase{"/a/./b.mp4", "b.mp4", "b", "/a"}, PathCase{"a/b/../c.mp4", "c.mp4", "c", "a/b/.."},
        PathCase{"archive.tar.gz", "archive.tar.gz", "archive.tar", ""}, PathCase{"/v/.clip", ".clip", ".clip", "/v"},
        PathCase{"/v/.clip.mov", ".clip.mov", ".clip", "/v"}, PathCase{"/v/clip.", "clip.", "clip", "/v"},
        PathCase{"/v/...", "...", "..", "/v"}, PathCase{"/v/no extension", "no extension", "no extension", "/v"},
        PathCase{"/v/a b.\"q\".mp4", "a b.\"q\".mp4", "a b.\"q\"", "/v"},
        PathCase{"/v/new\nline.mp4", "new\nline.mp4", "new\nline", "/v"}, PathCase{"/v/..", none, none, "/v"},
        PathCase{"..", none, none, ""}, PathCase{"/", none, none, none}, PathCase{"", none, none, none}));

TEST(JoinPath, AddsOneSeparatorWhereNeeded) {
  EXPECT_EQ(join_path("", "x.mp4"), "x.mp4");
  EXPECT_EQ(join_path("/", "x.mp4"), "/x.mp4");
  EXPECT_EQ(join_path("/a", "x.mp4"), "/a/x.mp4");
  EXPECT_EQ(join_path("/a/", "x.mp4"), "/a/x.mp4");
  EXPECT_EQ(join_path(".", "x.mp4"), "./x.mp4");
  // Only "/" counts as a separator here, so a folder ending in a backslash still gets a slash
  // added.
  EXPECT_EQ(join_path("C:\\Exports\\", "x.mp4"), "C:\\Exports\\/x.mp4");
}

}  // namespace
}  // namespace kestrova::core
