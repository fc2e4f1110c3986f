#include "app/system_commands.h"

#include "pipeline/chip_detection.h"
#include "pipeline/runner_speed.h"
#include "pipeline/video_probe.h"
#include "platform/platform.h"

namespace kestrova::app {

core::SystemCapabilities system_capabilities() {
  core::SystemCapabilities capabilities;
  capabilities.os = platform::build_os();
  capabilities.arch = platform::build_arch();
  capabilities.has_apple_silicon = capabilities.arch == "aarch64";
  capabilities.chip_name = pipeline::detect_hardware_chip();
  return capabilities;
}

void get_system_capabilities(CommandContext&, const ArgumentReader&, CommandResponder respond) {
  respond(core::to_json(system_capabilities()));
}

void probe_video(CommandContext&, const ArgumentReader& args, CommandResponder respond) {
  auto path = args.text("path");
  if (!path) return respond(core::make_error(path.error()));
  auto metadata = pipeline::probe_video_file(path.value());
  if (!metadata) return respond(core::make_error(metadata.error()));
  respond(core::to_json(metadata.value()));
}

void measure_render_speed(CommandContext&, const ArgumentReader& args, CommandResponder respond) {
  auto preset = args.text("preset");
  if (!preset) return respond(core::make_error(preset.error()));
  auto speed = pipeline::measure_runner_speed(pipeline::preset_for(preset.value()));
  if (!speed) return respond(core::make_error(speed.error()));
  respond(pipeline::to_json(speed.value()));
}

void cancel_render(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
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
  if (!started) return respond(core::make_error("Failed to open finder: " + started.error()));
  if (started.value()) context.helpers.adopt(std::move(*started.value()));
  respond(core::Json(nullptr));
}

}  // namespace kestrova::app
