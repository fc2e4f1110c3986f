#pragma once
// How `kestrova render` and `kestrova preview` show what happens: a live line on a terminal, plain
// lines in a log, or JSON lines for scripts. Progress arrives from render workers.

#include <cstdio>
#include <memory>
#include <string>

#include "core/json.h"

namespace kestrova::cli {

struct BatchSummary {
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
};

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void begin_file(std::size_t index, std::size_t count, const std::string& file) = 0;
  // A RenderProgress record; may be called from any thread.
  virtual void progress(const core::Json& report) = 0;
  virtual void rendered(const std::string& file, const std::string& output) = 0;
  // A PreviewOutput record.
  virtual void previewed(const std::string& file, const core::Json& preview) = 0;
  virtual void failed(const std::string& file, const std::string& error) = 0;
  virtual void notice(const std::string& text) = 0;
  virtual void summary(const BatchSummary& summary) = 0;
};

enum class ViewKind { Terminal, Plain, Json };

std::unique_ptr<ProgressView> make_progress_view(ViewKind kind, std::FILE* out);

// One live progress line: file, stage, bar, percent, frames, speed and time left, at most `width`
// columns wide.
std::string progress_line(const std::string& label, const core::Json& report, std::size_t width);

// Whole seconds as mm:ss (minutes not wrapped), "--:--" for none.
std::string format_remaining(std::uint64_t seconds);

}  // namespace kestrova::cli
