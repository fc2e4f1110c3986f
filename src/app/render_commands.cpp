#include "app/render_commands.h"

#include "app/render_requests.h"
#include "pipeline/full_render_pipeline.h"
#include "pipeline/preview_pipeline.h"

namespace kestrova::app {
namespace {

// Progress reports go to every listener as "render-progress"; a failed delivery is dropped.
pipeline::ProgressCallback progress_to(EventSink& events) {
  return [&events](core::RenderProgress report) {
    try {
      events.emit(kRenderProgressEvent, core::to_json(report));
    } catch (...) {
    }
  };
}

// What a render tells the user besides its progress (a stream left out) goes out as
// "render-notice" with the text in `message`.
pipeline::NoticeCallback notices_to(EventSink& events) {
  return [&events](const std::string& text) {
    try {
      events.emit(kRenderNoticeEvent, core::Json{{"message", text}});
    } catch (...) {
    }
  };
}

// Clears any earlier cancel request and hands the flag to the pipeline.
core::CancelFlag start_render(const core::CancelFlag& flag) {
  flag->store(false, std::memory_order_relaxed);
  return flag;
}

}  // namespace

void render_preview(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto input_path = args.text("inputPath");
  if (!input_path) return respond(core::make_error(input_path.error()));
  auto start_sec = args.real("startSec");
  if (!start_sec) return respond(core::make_error(start_sec.error()));
  auto options = read_render_options(args);
  if (!options) return respond(core::make_error(options.error()));

  core::CancelFlag flag = start_render(context.cancel_flag);
  auto job = [input = input_path.value(), start = start_sec.value(), opts = options.value(), flag,
              progress = progress_to(context.events)]() -> core::Result<core::Json> {
    auto output = pipeline::render_preview_clips(input, start, opts.scale, opts.deinterlace, opts.preset,
                                                     opts.target_fps, progress, flag);
    if (!output) return core::make_error(output.error());
    return core::to_json(output.value());
  };
  context.workers.submit(std::move(job), std::move(respond));
}

void upscale_video(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto input_path = args.text("inputPath");
  if (!input_path) return respond(core::make_error(input_path.error()));
  auto output_path = args.text("outputPath");
  if (!output_path) return respond(core::make_error(output_path.error()));
  auto options = read_render_options(args);
  if (!options) return respond(core::make_error(options.error()));

  core::CancelFlag flag = start_render(context.cancel_flag);
  auto job = [input = input_path.value(), output = output_path.value(), opts = options.value(), flag,
              progress = progress_to(context.events), notice = notices_to(context.events)]() -> core::Result<core::Json> {
    auto written = pipeline::render_full_video(input, output, opts.scale, opts.deinterlace,
                                                           opts.preset, opts.target_fps, progress, flag, notice);
    if (!written) return core::make_error(written.error());
    return core::Json(written.value());
  };
  context.workers.submit(std::move(job), std::move(respond));
}

}  // namespace kestrova::app
