#pragma once
// `kestrova ipc`: the command table over JSON lines on standard input and output.
//
// Request:  {"id":N,"cmd":"name","args":{...}}
// Answers:  {"id":N,"ok":RESULT} or {"id":N,"err":"TEXT"}
// Events:   {"event":"render-progress","payload":{...}}

#include <cstdio>
#include <istream>
#include <mutex>
#include <string>

#include "app/event_sink.h"
#include "core/json.h"
#include "core/result.h"

namespace kestrova::cli {

class IpcSession : public app::EventSink {
 public:
  explicit IpcSession(std::FILE* out) : out_(out) {}

  // Reads requests until the end of input, stops the render queue keeping its work, waits for
  // running commands to settle, returns 0.
  int run(std::istream& in);

  void emit(std::string_view event, const core::Json& payload) override;

 private:
  void write_line(const core::Json& message);
  void answer(const core::Json& id, core::Result<core::Json> reply);

  std::FILE* out_;
  std::mutex write_mutex_;
};

}  // namespace kestrova::cli
