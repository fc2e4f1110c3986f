#pragma once
// A raw HTTP/1.1 client over a loopback socket, so the tests control every header byte (the Host
// header included) and see the server's answer exactly as sent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestrova::shell::testing {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // empty when the request did not keep it
  std::size_t body_size = 0;                   // bytes received after the headers
  std::optional<std::string> header(const std::string& lower_name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string target;                          // "/TOKEN/tmp/file.mp4"
  std::map<std::string, std::string> headers;  // sent as given; "Connection: close" is added
  // Stop reading after this many body bytes and close the connection (a client that gives up).
  std::optional<std::size_t> read_limit;
  bool keep_body = true;  // false: count the body's bytes only
};

// Connects to 127.0.0.1:port, sends the request and reads until the server closes or the limit is
// reached. None when the connection fails.
std::optional<HttpAnswer> send_http(std::uint16_t port, const HttpRequest& request);

}  // namespace kestrova::shell::testing
