// file:// URIs for the desktop's file manager: every byte outside the unreserved set and "/" is
// percent-encoded, so that no path can break out of its argument.

#include <gtest/gtest.h>

#include "platform/file_uri.h"

namespace kestrova::platform {
namespace {

TEST(FileUri, EscapesEverythingButUnreservedCharactersAndSlashes) {
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {"/home/ana/Videos/holiday.mov", "file:///home/ana/Videos/holiday.mov"},
      {"/a b/c", "file:///a%20b/c"},
      {"/Abc-._~/0189", "file:///Abc-._~/0189"},
      {"/q\"uote'/%/#/?/&/=/+/,/;/:/@", "file:///q%22uote%27/%25/%23/%3F/%26/%3D/%2B/%2C/%3B/%3A/%40"},
      {"/new\nline\ttab", "file:///new%0Aline%09tab"},
      {"/caf\xC3\xA9", "file:///caf%C3%A9"},
      {"/caf\xE9", "file:///caf%E9"},
      {"/-leading", "file:///-leading"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
}

}  // namespace
}  // namespace kestrova::platform
