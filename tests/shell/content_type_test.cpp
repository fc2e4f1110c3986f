/*
 * Checks that content_type_for picks the MIME type from a path's extension and falls back to
 * application/octet-stream.
 */
#include "shell/content_type.h"

#include <gtest/gtest.h>

namespace kestrova::shell {
namespace {

// Upper-case extensions count (".MOV"), and only the last one decides, so ".tar.gz" is looked up
// as ".gz". A dot that starts the file name (".hidden") or sits in a folder name ("/x.d/file")
// makes no extension.
TEST(ContentType, FollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DW24m-Eg.js", "text/javascript"},
      {"/assets/index-BSejOHjY.css", "text/css"},
      {"/assets/logo-icon-ui-B7aQkQGg.png", "image/png"},
      {"/demo_sample.mp4", "video/mp4"},
      {"/icons/kestrova.svg", "image/svg+xml"},
      {"/home/me/Clip.MOV", "video/quicktime"},
      {"/home/me/clip.MKV", "video/x-matroska"},
      {"/home/me/clip.webm", "video/webm"},
      {"/home/me/clip.avi", "video/x-msvideo"},
      {"/x/data.json", "application/json"},
      {"/x/font.woff2", "font/woff2"},
      {"/x/no-extension", "application/octet-stream"},
      {"/x/.hidden", "application/octet-stream"},
      {"/x.d/file", "application/octet-stream"},
      {"/x/archive.tar.gz", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

}  // namespace
}  // namespace kestrova::shell
