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

#include "lib/event_sink.h"
#include "lib/json.h"
#include "lib/result.h"

namespace kestrova::cli {

class IpcSession : public lib::EventSink {
 public:
  explicit IpcSession(std::FILE* out) : out_(out) {}

  // Reads requests until the end of input, waits for running commands to settle, returns 0.
  int run(std::istream& in);

  void emit(std::string_view event, const lib::Json& payload) override;

 private:
  void write_line(const lib::Json& message);
  void answer(const lib::Json& id, lib::Result<lib::Json> reply);

  std::FILE* out_;
  std::mutex write_mutex_;
};

}  // namespace kestrova::cli
