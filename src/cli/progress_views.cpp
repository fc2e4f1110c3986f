/*
 * Shows render events in three forms: a line redrawn on a terminal, sparse lines for a log, or a
 * JSON object per line. `begin_file` stores the current file and its label in the shared base, and
 * later progress calls rely on them, so it has to come before a file's progress. Writes from all
 * views pass through one `write`, made under one mutex, because progress may arrive from any
 * thread.
 */
#include <cmath>
#include <mutex>

#include "cli/progress_view.h"
#include "platform/terminal.h"

namespace kestrova::cli {
namespace {

std::string file_label(std::size_t index, std::size_t count, const std::string& file) {
  // Without a slash, `find_last_of` gives `npos`, and adding 1 wraps to 0, so the whole name is
  // kept.
  std::string name = file.substr(file.find_last_of('/') + 1);
  // `index` counts from 0: index 0 of 3 gives "[1/3] name", and a single file gets no counter.
  return count > 1 ? "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + name : name;
}

std::string summary_text(const BatchSummary& summary) {
  return std::to_string(summary.done) + " done, " + std::to_string(summary.failed) + " failed, " +
         std::to_string(summary.skipped) + " skipped";
}

// Shared bookkeeping: the current file and one lock for every write.
class ViewBase : public ProgressView {
 public:
  explicit ViewBase(std::FILE* out) : out_(out) {}

  void begin_file(std::size_t index, std::size_t count, const std::string& file) override {
    std::lock_guard lock(mutex_);
    file_ = file;
    label_ = file_label(index, count, file);
    // Runs with `mutex_` held, so an override must not lock it again; the mutex is not recursive.
    on_begin();
  }

 protected:
  virtual void on_begin() {}
  // The caller must hold `mutex_`. Flushing each time makes a progress line without a newline
  // appear at once.
  void write(const std::string& text) {
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
  }

  std::FILE* out_;
  std::mutex mutex_;
  std::string file_;
  std::string label_;
};

// One line per file, redrawn in place.
class TerminalView final : public ViewBase {
 public:
  using ViewBase::ViewBase;

  void progress(const core::Json& report) override {
    std::lock_guard lock(mutex_);
    // Goes back to the first column and erases to the end of the line, so a shorter text leaves
    // nothing of a longer one behind.
    write("\r\033[K" + progress_line(label_, report, terminal_width()));
    line_open_ = true;
  }
  void rendered(const std::string&, const std::string& output) override { finish("✓ " + label_ + " → " + output); }
  void previewed(const std::string&, const core::Json& preview) override {
    finish("✓ " + label_ + " preview\n  original: " + preview.value("original_path", "") +
           "\n  enhanced: " + preview.value("enhanced_path", "") +
           "\n  output size: " + std::to_string(preview.value("output_width", 0u)) + "×" +
           std::to_string(preview.value("output_height", 0u)));
  }
  void failed(const std::string&, const std::string& error) override { finish("✗ " + label_ + ": " + error); }
  void notice(const std::string& text) override { finish(text); }
  void summary(const BatchSummary& summary) override { finish(summary_text(summary)); }

 private:
  // Replaces an open progress line with lasting text and ends it with a newline. When no line is
  // open the erase codes are left out, and the next progress report starts on a fresh line.
  void finish(const std::string& text) {
    std::lock_guard lock(mutex_);
    write(std::string(line_open_ ? "\r\033[K" : "") + text + "\n");
    line_open_ = false;
  }
  static std::size_t terminal_width() {
    auto columns = platform::standard_output_columns();
    // One column is left free so that the text does not wrap, since "\r" would then return only to
    // the last row of it. 80 columns give 79; an unknown width, or one of 20 or less, gives 100.
    return columns && *columns > 20 ? *columns - 1 : 100;
  }
  bool line_open_ = false;
};

// Logs: a line when the stage changes and at every tenth of the way.
class PlainView final : public ViewBase {
 public:
  using ViewBase::ViewBase;

  void progress(const core::Json& report) override {
    std::lock_guard lock(mutex_);
    std::string stage = report.value("stage", std::string());
    double percent =
        report.contains("percent") && report["percent"].is_number() ? report["percent"].get<double>() : 0.0;
    // 47.3 percent falls in tenth 4, and 100 percent in tenth 10.
    int tenth = static_cast<int>(std::floor(percent / 10.0));
    // Either change is enough to print: a new stage within the same tenth gets its line, while 41
    // and then 48 percent in one stage give a single line.
    if (stage == last_stage_ && tenth == last_tenth_) return;
    last_stage_ = stage;
    last_tenth_ = tenth;
    // A log has no terminal width to fit, so a fixed, generous limit applies.
    write(progress_line(label_, report, 200) + "\n");
  }
  void rendered(const std::string&, const std::string& output) override { line("done " + label_ + " → " + output); }
  void previewed(const std::string&, const core::Json& preview) override {
    line("done " + label_ + " preview: original " + preview.value("original_path", "") + ", enhanced " +
         preview.value("enhanced_path", "") + ", output size " + std::to_string(preview.value("output_width", 0u)) +
         "×" + std::to_string(preview.value("output_height", 0u)));
  }
  void failed(const std::string&, const std::string& error) override { line("failed " + label_ + ": " + error); }
  void notice(const std::string& text) override { line(text); }
  void summary(const BatchSummary& summary) override { line(summary_text(summary)); }

 private:
  // Forgets the previous file's position. No percentage from 0 up gives tenth -1, so each file's
  // first report is printed even if its stage and tenth match the last file's.
  void on_begin() override {
    last_stage_.clear();
    last_tenth_ = -1;
  }
  // Takes the lock itself, so it must not be called from `on_begin` or `progress`, which already
  // run under it.
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    write(text + "\n");
  }
  std::string last_stage_;
  int last_tenth_ = -1;
};

// Scripts: every event and result as one JSON object per line.
class JsonView final : public ViewBase {
 public:
  using ViewBase::ViewBase;

  void progress(const core::Json& report) override {
    core::Json line = core::Json::object();
    line["event"] = "render-progress";
    // A report does not say which video it belongs to, so the current file is added next to the
    // payload.
    emit_for_file(std::move(line), "payload", report);
  }
  void rendered(const std::string& file, const std::string& output) override { result(file, "ok", output); }
  void previewed(const std::string& file, const core::Json& preview) override { result(file, "ok", preview); }
  void failed(const std::string& file, const std::string& error) override { result(file, "err", error); }
  void notice(const std::string& text) override {
    core::Json line = core::Json::object();
    line["notice"] = text;
    emit(line);
  }
  void summary(const BatchSummary& summary) override {
    core::Json counts = core::Json::object();
    counts["done"] = summary.done;
    counts["failed"] = summary.failed;
    counts["skipped"] = summary.skipped;
    core::Json line = core::Json::object();
    line["summary"] = counts;
    emit(line);
  }

 private:
  // Reads `file_` under the same lock as the write, so `begin_file` cannot change it in between.
  // It writes directly because `emit` would lock the mutex a second time.
  void emit_for_file(core::Json line, const char* key, const core::Json& value) {
    std::lock_guard lock(mutex_);
    line["file"] = file_;
    line[key] = value;
    write(core::to_json_text(line) + "\n");
  }
  // Uses the file passed by the caller, not `file_`. `value` is an output path, a preview record
  // or an error text, and `key` tells success from failure.
  void result(const std::string& file, const char* key, const core::Json& value) {
    core::Json line = core::Json::object();
    line["file"] = file;
    line[key] = value;
    emit(line);
  }
  void emit(const core::Json& line) {
    std::lock_guard lock(mutex_);
    write(core::to_json_text(line) + "\n");
  }
};

}  // namespace

// The view writes to `out` but never closes it, so the caller must keep the stream open for as
// long as the view lives.
std::unique_ptr<ProgressView> make_progress_view(ViewKind kind, std::FILE* out) {
  switch (kind) {
    case ViewKind::Terminal:
      return std::make_unique<TerminalView>(out);
    case ViewKind::Plain:
      return std::make_unique<PlainView>(out);
    case ViewKind::Json:
      return std::make_unique<JsonView>(out);
  }
  // Reached only by a value outside the enumerators; plain lines need nothing from a terminal or a
  // JSON reader.
  return std::make_unique<PlainView>(out);
}

}  // namespace kestrova::cli
