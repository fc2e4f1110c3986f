/*
 * Sends one HTTP request over a fresh loopback connection and turns the raw reply into an
 * HttpAnswer. send_http writes the request, collects bytes until the blank line that ends the
 * headers, and from then on counts body bytes, storing them only if asked. The head is parsed
 * after reading has stopped. The request asks the server to close the connection, and that close
 * marks the end of the body, because Content-Length is not used for it.
 */
#include "http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/unique_fd.h"

namespace kestrova::shell::testing {
namespace {

// The cast parameter matters: std::tolower is undefined for negative char values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

platform::UniqueFd connect_loopback(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// send may accept only part of the text, so the loop continues from the first unsent byte.
// MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
// that would end the test process.
bool send_all(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<HttpAnswer> parse_head(const std::string& head) {
  HttpAnswer answer;
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  auto space = status_line.find(' ');
  if (space == std::string::npos) return std::nullopt;
  answer.status = std::atoi(status_line.c_str() + space + 1);
  // Skips the CRLF after the status line; each later step does the same with its own line end.
  std::size_t at = line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // Lower-case keys are what header() looks up. If a name is repeated, the last value wins.
      answer.headers[lower(line.substr(0, colon))] = value;
    }
    at = end + 2;
  }
  return answer;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(const std::string& lower_name) const {
  auto found = headers.find(lower_name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

std::optional<HttpAnswer> send_http(std::uint16_t port, const HttpRequest& request) {
  platform::UniqueFd fd = connect_loopback(port);
  if (!fd.valid()) return std::nullopt;
  std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
  text += "Connection: close\r\n\r\n";
  if (!send_all(fd.get(), text)) return std::nullopt;

  std::string received;
  std::optional<std::size_t> head_end;
  std::size_t body_size = 0;
  char buffer[65536];
  for (;;) {
    // Checked before recv, so a limit that is already met can't block on a server with more to
    // send.
    if (head_end && request.read_limit && body_size >= *request.read_limit) break;
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    // Zero means the server closed, negative an error; both end reading, and whatever arrived is
    // still evaluated.
    if (n <= 0) break;
    if (head_end) {
      body_size += static_cast<std::size_t>(n);
      if (request.keep_body) received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    received.append(buffer, static_cast<std::size_t>(n));
    // Searches everything received so far, because the four-byte terminator may be split across
    // two reads.
    auto found = received.find("\r\n\r\n");
    if (found != std::string::npos) {
      head_end = found;
      // The read that completes the headers may already carry body bytes, which must be counted
      // here.
      body_size = received.size() - (found + 4);
      if (!request.keep_body) received.resize(found + 4);
    }
  }
  if (!head_end) return std::nullopt;
  auto answer = parse_head(received.substr(0, *head_end));
  if (!answer) return std::nullopt;
  answer->body = received.substr(*head_end + 4);
  answer->body_size = body_size;
  if (request.read_limit) {
    // A read can overshoot the limit by up to a buffer, so body and count are cut back to it.
    if (answer->body.size() > *request.read_limit) answer->body.resize(*request.read_limit);
    answer->body_size = std::min(body_size, *request.read_limit);
  }
  return answer;
}

}  // namespace kestrova::shell::testing
