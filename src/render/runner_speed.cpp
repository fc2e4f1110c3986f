/*
 * Draws a handful of test pictures with ffmpeg, lets the AI runner upscale them and divides the
 * elapsed time by their number. One temporary work directory carries the data: the pictures go
 * into its input folder, the runner writes to its output folder, and only the elapsed time is
 * kept. Each step must succeed before the next starts, and the first failure becomes the result.
 */
#include "render/runner_speed.h"

#include <chrono>

#include "media/error_tail.h"
#include "media/tool_location.h"
#include "media/tool_run.h"
#include "platform/platform.h"
#include "render/tool_commands.h"
#include "render/work_directory.h"

namespace kestrova::render {
namespace {

// The same two constants size the test pattern and fill the result, so the reported time and
// picture size belong together.
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
// Enough pictures that the runner's start-up (loading the model) weighs little.
constexpr int kPictures = 4;

// Camera-like pictures: a moving test pattern with grain, as JPEG files like the renders' frames.
core::Status make_pictures(const fs::path& folder) {
  // The lavfi pattern has no end of its own; -frames:v stops it after kPictures files.
  auto made = media::run_tool(media::resolve_ffmpeg_bin().string(),
                       {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                            ":rate=25,noise=alls=12:allf=t",
                        "-frames:v", std::to_string(kPictures), "-q:v", "1", (folder / "frame_%08d.jpg").string()});
  return media::status_of(
      made, {"Failed to make the pictures to measure with", "", "Failed to make the pictures to measure with", ""});
}

}  // namespace

core::Json to_json(const RunnerSpeed& speed) {
  return core::Json{{"preset", speed.preset},
                    {"seconds_per_frame", speed.seconds_per_frame},
                    {"width", speed.width},
                    {"height", speed.height}};
}

core::Result<RunnerSpeed> measure_runner_speed(const media::Preset& preset) {
  if (preset.interpolates) return core::make_error("No speed to measure for motion smoothing");
  // Held in a local so that its destructor runs on every return below, after a failure as well as
  // after a measurement.
  auto work = WorkDirectory::create(platform::temp_directory(), "kestrova_speed_");
  if (!work) return core::make_error(work.error());
  if (auto made = make_pictures(work.value().in()); !made) return core::make_error(made.error());
  const fs::path tools = media::find_tool_directory();
  // Started only after the pictures exist, so ffmpeg's time is not counted; a steady clock keeps a
  // change of the system time out of the result.
  auto started = std::chrono::steady_clock::now();
  auto ran = media::run_tool((tools / "realesrgan-ncnn-vulkan").string(),
                      upscaler_arguments(work.value().in(), work.value().out(), std::string(preset.model), tools));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  if (auto finished =
          media::status_of(ran, {"Failed to spawn Real-ESRGAN runner", "", "AI upscaling process failed", ""});
      !finished) {
    return core::make_error(finished.error());
  }
  // The division is in floating point: 6 seconds for 4 pictures give 1.5 seconds per frame, with
  // the runner's start-up spread over them.
  return RunnerSpeed{std::string(preset.id), took.count() / kPictures, kWidth, kHeight};
}

}  // namespace kestrova::render
