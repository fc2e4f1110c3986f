#pragma once
// A throw-away world for render tests: a tool directory with the stand-in runners (found because
// the test works from the sandbox folder), a private TMPDIR, tiny clips made by the real ffmpeg,
// and the progress reports a render sent.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel_flag.h"
#include "core/json.h"
#include "core/records.h"
#include "render/render_engine.h"
#include "render/render_progress.h"

namespace kestrova::testing {

namespace fs = std::filesystem;

class RenderSandbox {
 public:
  RenderSandbox();
  ~RenderSandbox();
  RenderSandbox(const RenderSandbox&) = delete;
  RenderSandbox& operator=(const RenderSandbox&) = delete;

  const fs::path& root() const { return root_; }
  fs::path temp() const { return root_ / "tmp"; }
  fs::path tools() const { return root_ / "binaries"; }
  fs::path renders() const { return root_ / "cache" / "kestrova" / "renders"; }

  // A clip made by ffmpeg's test sources: WxH at `rate` for `seconds`, with a sine track if asked.
  fs::path make_clip(const std::string& name, int width, int height, const std::string& rate, double seconds,
                     bool with_audio);

  // A file made by ffmpeg with the given arguments (inputs, filters, codecs), written as `name` in
  // the sandbox.
  fs::path make_with_ffmpeg(const std::string& name, std::vector<std::string> args);

  // Work directories of the given prefix left in the sandbox's TMPDIR.
  std::vector<fs::path> work_directories(const std::string& prefix) const;

  // Removes one stand-in, so that starting it fails.
  void remove_tool(const std::string& name);

  // Sets an environment knob of the stand-ins for this sandbox's lifetime.
  void set_knob(const std::string& name, const std::string& value);

  render::ProgressCallback recorder();
  std::vector<core::RenderProgress> reports() const;

  core::CancelFlag cancel_flag = core::make_cancel_flag();

 private:
  fs::path root_;
  fs::path previous_cwd_;
  std::optional<std::string> previous_tmpdir_;
  std::vector<std::string> knobs_;
  mutable std::mutex mutex_;
  std::vector<core::RenderProgress> reports_;
};

// Runs ffmpeg with `args`; throws with its error output when it fails.
void run_ffmpeg(std::vector<std::string> args);

// ffprobe's view of a file: {"streams":[...],"format":{...},"chapters":[...]}.
core::Json probe_streams(const fs::path& file);

// The first stream of the given type ("video", "audio"), or null.
core::Json stream_of(const core::Json& probe, const std::string& type);

// The segment folders ("segment_000002") the stand-in runner was started on, in order, from the
// log its STANDIN_ARGS_LOG knob writes.
std::vector<std::string> restored_segments(const fs::path& args_log);

}  // namespace kestrova::testing

namespace kestrova::render {

// The engine driven as the command table drives it, from the commands' arguments.
core::Result<std::string> render_full_video(const std::string& input, const std::string& output, std::uint32_t scale,
                                            bool deinterlace, const std::optional<std::string>& preset,
                                            std::optional<double> target_fps, const ProgressCallback& progress,
                                            const core::CancelFlag& cancel, const NoticeCallback& notice = {},
                                            std::optional<std::uint32_t> segment_frames = std::nullopt,
                                            bool resume = true);

core::Result<core::PreviewOutput> render_preview_clips(const std::string& input, double start_sec, std::uint32_t scale,
                                                       bool deinterlace, const std::optional<std::string>& preset,
                                                       std::optional<double> target_fps,
                                                       const ProgressCallback& progress,
                                                       const core::CancelFlag& cancel);

}  // namespace kestrova::render
