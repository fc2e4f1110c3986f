/*
 * Answers the commands that need no render worker, each by calling its responder once, with JSON
 * or with an error. Probing and measuring do their work inside the call, so the answer comes when
 * they are through. The two stop commands only raise a request on the context's shared cancel
 * flag, and differ in what should happen to the work done so far. Revealing a file may wait a
 * short while for a helper process and then passes it on to the context.
 */
#include "app/system_commands.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "media/chip_detection.h"
#include "media/video_probe.h"
#include "platform/platform.h"
#include "render/runner_speed.h"

namespace kestrova::app {
namespace {

// How long the folder opener has to say that nothing could open the folder. One that still runs
// by then has handed the folder on (or shows it itself) and is kept until it ends.
constexpr auto kOpenerVerdictWait = std::chrono::seconds(3);
// With the three-second limit this allows about 120 looks at the helper.
constexpr auto kOpenerPollInterval = std::chrono::milliseconds(25);

// The helper's status if it ends within `limit`; none while it runs (or cannot be asked).
std::optional<platform::ExitStatus> ended_within(platform::ChildProcess& helper,
                                                 std::chrono::steady_clock::duration limit) {
  // The steady clock keeps the limit right when the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto status = helper.try_wait();
    // A helper that cannot be asked gives the same empty answer as one still running, so the
    // caller keeps it in both cases.
    if (!status) return std::nullopt;
    if (status.value()) return *status.value();
    // Comes after the look at the helper, so it is asked at least once, even with a limit of zero.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kOpenerPollInterval);
  }
}

std::string no_file_manager_text(const platform::ExitStatus& status) {
  std::string how = status.exited ? "exited with status " + std::to_string(status.code)
                                  : "was ended by signal " + std::to_string(status.signal);
  return std::string(kNoFileManagerAnswered) + " (the folder opener " + how + ")";
}

}  // namespace

core::SystemCapabilities system_capabilities() {
  core::SystemCapabilities capabilities;
  capabilities.os = platform::build_os();
  capabilities.arch = platform::build_arch();
  capabilities.has_apple_silicon = capabilities.arch == "aarch64";
  capabilities.chip_name = media::detect_hardware_chip();
  return capabilities;
}

void get_system_capabilities(CommandContext&, const ArgumentReader&, CommandResponder respond) {
  respond(core::to_json(system_capabilities()));
}

void probe_video(CommandContext&, const ArgumentReader& args, CommandResponder respond) {
  auto path = args.text("path");
  if (!path) return respond(core::make_error(path.error()));
  auto media = media::probe_source_media(path.value());
  if (!media) return respond(core::make_error(media.error()));
  // ffprobe read the file and found no picture in it (sound only, a subtitle file).
  if (!media.value().picture) return respond(core::make_error(std::string(kNoVideoStream) + path.value()));
  respond(core::to_json(media.value().metadata));
}

void measure_render_speed(CommandContext&, const ArgumentReader& args, CommandResponder respond) {
  auto preset = args.text("preset");
  if (!preset) return respond(core::make_error(preset.error()));
  auto speed = render::measure_runner_speed(media::preset_for(preset.value()));
  if (!speed) return respond(core::make_error(speed.error()));
  respond(render::to_json(speed.value()));
}

void cancel_render(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
  // The null answer means that the stop was requested; it says nothing about whether the render
  // has ended.
  core::request_stop(context.cancel_flag, core::StopRequest::Discard);
  respond(core::Json(nullptr));
}

void stop_render(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
  core::request_stop(context.cancel_flag, core::StopRequest::KeepWork);
  respond(core::Json(nullptr));
}

void show_in_finder(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto path = args.text("path");
  if (!path) return respond(core::make_error(path.error()));
  auto started = platform::reveal_in_file_manager(path.value());
  if (!started) return respond(core::make_error(std::string(kRevealFailed) + started.error()));
  // A successful start may come without a process to watch; the command then answers at once.
  if (started.value()) {
    platform::ChildProcess& opener = *started.value();
    auto ended = ended_within(opener, kOpenerVerdictWait);
    // Only a helper that ended with a failure within the limit makes the command fail. One that
    // ended well, or has not been seen to end, counts as success.
    if (ended && !ended->success())
      return respond(core::make_error(std::string(kRevealFailed) + no_file_manager_text(*ended)));
    // Moved to the context because the local handle goes away when this function returns, while
    // the helper may still run.
    if (!ended) context.helpers.adopt(std::move(opener));
  }
  respond(core::Json(nullptr));
}

void discard_preview(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
  context.previews.discard();
  respond(core::Json(nullptr));
}

}  // namespace kestrova::app
