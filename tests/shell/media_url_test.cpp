/*
 * Checks both directions of the media URL scheme: building a URL from port, token and file path,
 * and getting the file path back from a request. Encoding happens on the way out, but
 * file_path_from_request expects text that is already decoded and leaves percent signs alone.
 */
#include "shell/media_url.h"

#include <gtest/gtest.h>

namespace kestrova::shell {
namespace {

// Has the 32 upper-case hexadecimal digits that make_access_token is expected to produce.
constexpr const char* kToken = "0123456789ABCDEF0123456789ABCDEF";

TEST(MediaUrl, EncodesEveryByteOutsideTheUnreservedSetAndSlashes) {
  std::string base = media_base_url(41234, kToken);
  EXPECT_EQ(base, std::string("http://127.0.0.1:41234/") + kToken);
  // Multi-byte characters are escaped byte by byte in UTF-8, so "ü" becomes %C3%BC.
  EXPECT_EQ(media_url_for(base, "/home/me/My Clips/ü 東.mp4"), base + "/home/me/My%20Clips/%C3%BC%20%E6%9D%B1.mp4");
  EXPECT_EQ(media_url_for(base, "/a/100%#?&+'.mp4"), base + "/a/100%25%23%3F%26%2B%27.mp4");
  EXPECT_EQ(media_url_for(base, "/keep-these_.~/A9"), base + "/keep-these_.~/A9");
}

TEST(MediaUrl, TakesTheFileFromBehindTheToken) {
  // The server hands the path over decoded; what follows the token is the file, unchanged.
  const char* paths[] = {"/tmp/clip.mp4", "/home/me/My Clips/ü 東京.mp4", "/a/100%41 #?&+'.mp4", "/x/%zz", "/.hidden"};
  for (const char* path : paths) {
    auto file = file_path_from_request(std::string("/") + kToken + path, kToken);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(*file, path);
  }
}

TEST(MediaUrl, RefusesRequestsWithoutTheTokenOrAUsablePath) {
  const std::string token(kToken);
  // The last entry passes its length, 10, explicitly; otherwise the string would end at the NUL
  // and lose what is being tested.
  const std::string refused[] = {
      "/" + token,                       // no file
      "/" + token + "/",                 // the root folder is not a file
      "/" + token + "tmp/clip.mp4",      // token glued to the path
      "/" + token.substr(1) + "/tmp/a",  // shortened token
      "/FFFF" + token.substr(4) + "/tmp/a",
      "/tmp/clip.mp4",
      "",
      "/" + token + std::string("/tmp/\0evil", 10),  // NUL byte
  };
  for (const auto& request : refused) EXPECT_FALSE(file_path_from_request(request, kToken)) << request;
  // An empty token would make this request fit the "/" + token + path pattern, so it has to be
  // refused outright.
  EXPECT_FALSE(file_path_from_request("//tmp/clip.mp4", ""));
}

TEST(MediaUrl, TokensAreFreshHexadecimal) {
  std::string first = make_access_token();
  std::string second = make_access_token();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace kestrova::shell
