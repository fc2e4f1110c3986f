// The embedded asset table against the folder it was built from (named in the generator's
// manifest): every file is there, byte for byte, under its path and with its type.

#include "shell/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/content_type.h"
#include "shell/embedded_assets.h"
#include "support/test_files.h"

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;

struct Manifest {
  fs::path folder;
  std::set<std::string> paths;
};

// Tab-separated lines drive the result: "source", a tab and a path set the folder, while any other
// line adds the text before its first tab to the paths. A manifest that can't be opened yields no
// lines, so the folder stays empty, which is what the first test asserts on.
Manifest read_manifest() {
  std::ifstream in(KESTROVA_ASSET_MANIFEST);
  Manifest manifest;
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    // Without a tab, npos would reach the substr calls below, so such lines are skipped.
    if (tab == std::string::npos) continue;
    if (line.starts_with("source\t")) {
      manifest.folder = line.substr(tab + 1);
    } else {
      manifest.paths.insert(line.substr(0, tab));
    }
  }
  return manifest;
}

std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Gives disk paths the form the manifest uses: below /p, the file /p/assets/a.js becomes
    // "/assets/a.js".
    if (entry.is_regular_file()) paths.insert("/" + entry.path().lexically_relative(folder).generic_string());
  }
  return paths;
}

TEST(AssetTable, HoldsEveryFileOfThePageFolderByteForByte) {
  Manifest manifest = read_manifest();
  ASSERT_FALSE(manifest.folder.empty()) << "no manifest at " << KESTROVA_ASSET_MANIFEST;
  // Compared before the table is looked at, so an outdated build shows up under its own message
  // and not only as differing bytes.
  EXPECT_EQ(files_below(manifest.folder), manifest.paths) << "the page folder changed since the build";
  ASSERT_TRUE(manifest.paths.contains("/index.html"));

  std::set<std::string> embedded;
  for (const auto& entry : embedded_assets()) embedded.insert(std::string(entry.path));
  EXPECT_EQ(embedded, manifest.paths);

  for (const auto& path : manifest.paths) {
    SCOPED_TRACE(path);
    auto file = find_page_file(path);
    ASSERT_TRUE(file);
    // The leading slash has to go: joining a folder with an absolute path would discard the
    // folder.
    std::string on_disk = test_support::read_file(manifest.folder / path.substr(1));
    EXPECT_EQ(file->content.size(), on_disk.size());
    // A plain boolean check keeps whole binary files out of the failure output.
    EXPECT_TRUE(file->content == on_disk);
    EXPECT_EQ(file->content_type, content_type_for(path));
    EXPECT_EQ(page_file_size(path), on_disk.size());
  }
}

TEST(AssetTable, IsCompressedAndSortedForLookup) {
  auto table = embedded_assets();
  ASSERT_FALSE(table.empty());
  std::size_t packed = 0;
  std::size_t plain = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      // Strictly less, so a duplicate path fails as well as a misplaced one.
      EXPECT_LT(table[i - 1].path, table[i].path);
    }
    packed += table[i].compressed.size();
    plain += table[i].size;
  }
  // Only the totals are compared, since a tiny file may grow when compressed.
  EXPECT_LT(packed, plain);
}

TEST(AssetTable, ServesTheEntryAtTheRootAndNothingElseUnknown) {
  auto root = find_page_file("/");
  auto index = find_page_file("/index.html");
  ASSERT_TRUE(root && index);
  EXPECT_EQ(root->content, index->content);
  EXPECT_EQ(index->content_type, "text/html");
  EXPECT_NE(index->content.find("<html"), std::string::npos);

  // Lookup is exact: letter case, the leading slash and a trailing slash all count, folders are
  // not files, and ".." is not resolved. Both lookup functions must agree on each miss.
  for (const char* unknown :
       {"/nope.js", "/index.html/", "index.html", "/INDEX.HTML", "/assets", "/assets/", "", "/../index.html"}) {
    EXPECT_FALSE(find_page_file(unknown)) << unknown;
    EXPECT_FALSE(page_file_size(unknown)) << unknown;
  }
}

}  // namespace
}  // namespace kestrova::shell
