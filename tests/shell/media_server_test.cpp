// The asset protocol's loopback server over real sockets: what it serves, to whom, and in which
// pieces.

#include "shell/media_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "http_probe.h"
#include "platform/unique_fd.h"
#include "shell/media_url.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace kestrova::shell {
namespace {

using test_support::TempFolder;
using testing::HttpAnswer;
using testing::HttpRequest;
using testing::send_http;

// Larger than the server's read chunk, and not a multiple of it.
std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Gives each test its own running server and a clip on disk whose bytes are also held in memory
// for comparison. Tests build a request target from a file path with target_for and usually send
// it through get.
class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = MediaServer::start();
    // A fatal failure here keeps the test body from running, so tests can use server_ without a
    // null check.
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(started).value();
    // That is 614417 bytes, so the last valid offset is 614416.
    content_ = random_bytes(600 * 1024 + 17);
    // Spaces and non-ASCII letters in the path make each request for the clip go through URL
    // encoding and decoding.
    clip_ = folder_ / "My Clips ü 東京" / "clip one.mp4";
    std::filesystem::create_directories(clip_.parent_path());
    test_support::write_file(clip_, content_);
  }

  // Cuts scheme and host off the URL and leaves "/TOKEN/path", the form a request line needs.
  std::string target_for(const std::filesystem::path& path) const {
    std::string url = media_url_for(server_->base_url(), path.string());
    return url.substr(url.find('/', std::string("http://").size()));
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  HttpAnswer get(const std::string& target, std::map<std::string, std::string> headers = {},
                 std::string method = "GET") const {
    // emplace leaves a Host given by the caller in place and fills in the right one otherwise.
    headers.emplace("Host", host());
    auto answer = send_http(server_->port(), HttpRequest{std::move(method), target, std::move(headers), {}});
    // ASSERT_TRUE can't be used in a function that returns a value, so a missing answer is
    // recorded as a failure and a default one with status 0 is returned.
    EXPECT_TRUE(answer.has_value()) << "no answer for " << target;
    return answer.value_or(HttpAnswer{});
  }

  TempFolder folder_;
  std::unique_ptr<MediaServer> server_;
  std::string content_;
  std::filesystem::path clip_;
};

TEST_F(MediaServerTest, BaseUrlNamesTheLoopbackAddressItsPortAndAFreshToken) {
  EXPECT_EQ(server_->base_url(), "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + server_->token());
  EXPECT_EQ(server_->token().size(), 32u);
  auto other = MediaServer::start();
  ASSERT_TRUE(other);
  EXPECT_NE(other.value()->token(), server_->token());
  // Both servers are running at this point, so they can't share a port.
  EXPECT_NE(other.value()->port(), server_->port());
}

// The machine's first IPv4 address that is not a loopback address, if it has one.
std::optional<in_addr> outside_address() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return std::nullopt;
  std::optional<in_addr> found;
  for (ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next) {
    // Interfaces may come without an address, so the null check has to precede the family check.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    // Copied by value, since the list it comes from is freed before the function returns.
    in_addr address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) != 127) found = address;
  }
  freeifaddrs(interfaces);
  return found;
}

TEST_F(MediaServerTest, CannotBeReachedFromOutsideTheLoopbackInterface) {
  auto address = outside_address();
  if (!address) GTEST_SKIP() << "this machine has no address besides the loopback one";
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(server_->port());
  target.sin_addr = *address;
  EXPECT_NE(::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target), 0)
      << "the media server answered on " << inet_ntoa(*address);
}

TEST_F(MediaServerTest, ServesAWholeFileWithItsTypeAndLength) {
  HttpAnswer answer = get(target_for(clip_));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-type"), "video/mp4");
  EXPECT_EQ(answer.header("accept-ranges"), "bytes");
  EXPECT_EQ(answer.header("content-length"), std::to_string(content_.size()));
  // Compared as a boolean so that a mismatch reports the size and not 600 KiB of binary data.
  EXPECT_TRUE(answer.body == content_) << "body of " << answer.body.size() << " bytes differs";
}

struct RangeCase {
  std::string header;
  std::size_t first;
  std::size_t last;
};

// Both ends are included, so the length is last - first + 1. For "bytes=-500" of 614417 bytes that
// means 613917 to 614416, a Content-Range of "bytes 613917-614416/614417" and a length of 500. An
// end beyond the file is clipped to 614416.
TEST_F(MediaServerTest, AnswersSingleRangesWithTheirBytes) {
  const std::size_t size = content_.size();
  const RangeCase cases[] = {
      {"bytes=0-0", 0, 0},
      {"bytes=0-99", 0, 99},
      {"bytes=262140-262150", 262140, 262150},  // across the server's chunk boundary
      {"bytes=1000-", 1000, size - 1},
      {"bytes=-500", size - 500, size - 1},
      {"bytes=10-99999999", 10, size - 1},
  };
  for (const auto& range : cases) {
    SCOPED_TRACE(range.header);
    HttpAnswer answer = get(target_for(clip_), {{"Range", range.header}});
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.header("content-range"),
              "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size));
    EXPECT_EQ(answer.header("content-length"), std::to_string(range.last - range.first + 1));
    EXPECT_TRUE(answer.body == content_.substr(range.first, range.last - range.first + 1));
  }
}

TEST_F(MediaServerTest, RangeBeyondTheEndIsUnsatisfiable) {
  HttpAnswer answer = get(target_for(clip_), {{"Range", "bytes=" + std::to_string(content_.size()) + "-"}});
  EXPECT_EQ(answer.status, 416);
  EXPECT_EQ(answer.header("content-range"), "bytes */" + std::to_string(content_.size()));
}

// The headers must match what a GET of the same range would give, including the length of the body
// that is not sent.
TEST_F(MediaServerTest, HeadAnswersHeadersWithoutABody) {
  HttpAnswer answer = get(target_for(clip_), {{"Range", "bytes=0-9"}}, "HEAD");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(answer.header("content-length"), "10");
  EXPECT_TRUE(answer.body.empty());
}

TEST_F(MediaServerTest, RefusesWhatIsNotAReadableFileBehindTheToken) {
  std::string good = target_for(clip_);
  // The replacement has the right length and valid hexadecimal digits, so only its value can cause
  // the refusal. The substr skips the slash and the token and keeps the path from its own slash
  // on.
  std::string wrong_token = "/" + std::string(32, '0') + good.substr(1 + server_->token().size());
  struct Case {
    std::string what;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string method;
    int status;
  };
  // The right token is not enough: Host must also be the numeric loopback address with the port,
  // so even "localhost" gets 403. A malformed escape is a bad request (400), while a wrong token
  // and a missing file both give 404.
  const Case cases[] = {
      {"wrong token", wrong_token, {}, "GET", 404},
      {"no token", good.substr(1 + server_->token().size()), {}, "GET", 404},
      {"missing file", target_for(folder_ / "absent.mp4"), {}, "GET", 404},
      {"a folder", target_for(folder_.path()), {}, "GET", 404},
      {"bad escape", "/" + server_->token() + "/tmp/%zz", {}, "GET", 400},
      {"foreign host", good, {{"Host", "attacker.example:" + std::to_string(server_->port())}}, "GET", 403},
      {"localhost by name", good, {{"Host", "localhost:" + std::to_string(server_->port())}}, "GET", 403},
      {"writing", good, {}, "POST", 405},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    std::map<std::string, std::string> headers = entry.headers;
    // Only cases that don't set Host themselves get the correct one; the two host cases must keep
    // theirs.
    if (!headers.contains("Host")) headers["Host"] = host();
    auto answer = send_http(server_->port(), HttpRequest{entry.method, entry.target, headers, {}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, entry.status);
    // Whatever text a refusal carries, it must not contain the start of the clip.
    EXPECT_EQ(answer->body.find(content_.substr(0, 64)), std::string::npos);
  }
}

// The client closes after 1000 bytes of a 614417-byte body, so the server may still be sending
// when the connection goes away. Three rounds and a normal request afterwards show that neither
// the process nor the server is brought down by it.
TEST_F(MediaServerTest, KeepsServingAfterAClientGivesUpMidway) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto partial = send_http(server_->port(), HttpRequest{"GET", target_for(clip_), {{"Host", host()}}, 1000});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->body, content_.substr(0, 1000));
  }
  HttpAnswer answer = get(target_for(clip_), {{"Range", "bytes=-10"}});
  EXPECT_EQ(answer.body, content_.substr(content_.size() - 10));
}

// The URL carries the name's "%41" as "%2541". One decoding gives "%41" back; a second would turn
// it into "A" and open the other file, whose content gives the mistake away.
TEST_F(MediaServerTest, DecodesEachEscapeExactlyOnce) {
  auto literal = folder_ / "rate 100%41 #1?.mp4";  // "%41" must stay three characters
  test_support::write_file(literal, "literal");
  test_support::write_file(folder_ / "rate 100A #1?.mp4", "decoded twice");
  HttpAnswer answer = get(target_for(literal));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "literal");
}

// There is no last byte to name here, so a plain request must still give 200 with length 0, not a
// range error.
TEST_F(MediaServerTest, ServesAnEmptyFile) {
  auto empty = folder_ / "empty.mp4";
  test_support::write_file(empty, "");
  HttpAnswer answer = get(target_for(empty));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-length"), "0");
  EXPECT_TRUE(answer.body.empty());
}

}  // namespace
}  // namespace kestrova::shell
