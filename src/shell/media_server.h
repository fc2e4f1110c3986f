#pragma once
// The asset protocol: a loopback HTTP server through which the page's video players read local
// files.
//
// WebKit's media player takes only http(s), blob and file URLs, so a custom scheme cannot feed a
// video element. This server listens on 127.0.0.1 only, on a port the system picks, and answers
// only URLs that carry its random per-launch token and a Host header naming that address. It
// serves any regular file the user can read (the page's scope is every path), answers single
// byte ranges with 206, and streams from disk in small chunks, so a file is never held in memory.
// It runs on a thread of its own with its own main context and never touches GTK.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/result.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace kestrova::shell {

class MediaServer {
 public:
  // Starts listening; the error text names what failed.
  static core::Result<std::unique_ptr<MediaServer>> start();

  // Stops the server, closing open connections, and joins its thread.
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:PORT/TOKEN": a file's URL is this followed by its encoded absolute path.
  std::string base_url() const;

 private:
  MediaServer() = default;

  std::string token_;
  std::uint16_t port_ = 0;
  GMainContext* context_ = nullptr;  // owned by the server thread
  GMainLoop* loop_ = nullptr;        // owned by the server thread
  std::thread thread_;
};

}  // namespace kestrova::shell
