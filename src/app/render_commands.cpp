/*
 * Runs preview and whole-video renders for front-end commands. Arguments are read on the calling
 * thread, where a bad one is answered at once; the render itself goes to a worker, whose result
 * reaches the same responder. Both commands clear and then share the context's cancel flag. A
 * whole-video render also holds the render queue back from the moment it is accepted until its
 * work has ended.
 */
#include "app/render_commands.h"

#include "app/render_request.h"
#include "app/render_requests.h"
#include "render/render_engine.h"

namespace kestrova::app {
namespace {

// Progress reports go to every listener as "render-progress"; a failed delivery is dropped.
render::ProgressCallback progress_to(EventSink& events) {
  // The sink is held by reference, so it must outlive the render. Catching everything keeps a
  // delivery error from unwinding into the render that reports.
  return [&events](core::RenderProgress report) {
    try {
      events.emit(kRenderProgressEvent, core::to_json(report));
    } catch (...) {
    }
  };
}

// What a render tells the user besides its progress (a stream left out) goes out as
// "render-notice" with the text in `message`.
render::NoticeCallback notices_to(EventSink& events) {
  return [&events](const std::string& text) {
    try {
      events.emit(kRenderNoticeEvent, core::Json{{"message", text}});
    } catch (...) {
    }
  };
}

render::RenderCallbacks callbacks_for(CommandContext& context, const core::CancelFlag& flag) {
  return {progress_to(context.events), notices_to(context.events), flag};
}

// Clears any earlier cancel request and hands the flag to the pipeline.
core::CancelFlag start_render(const core::CancelFlag& flag) {
  // Has to happen before the work is submitted: clearing on the worker would wipe out a cancel
  // made while the render had yet to begin.
  core::clear_stop(flag);
  return flag;
}

core::Result<std::string> render_whole_video(const RenderRequest& request, const render::RenderCallbacks& callbacks) {
  // The job is made on the worker, so a job that cannot be made ends like a failed render, and the
  // activity and the queue still hear of it.
  auto job = render::make_full_render_job(request.input_path, request.output, request.settings);
  if (!job) return core::make_error(job.error());
  return render::render_full(job.value(), callbacks);
}

}  // namespace

void render_preview(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto input_path = args.text("inputPath");
  if (!input_path) return respond(core::make_error(input_path.error()));
  auto start_sec = args.real("startSec");
  if (!start_sec) return respond(core::make_error(start_sec.error()));
  auto settings = read_render_settings(args);
  if (!settings) return respond(core::make_error(settings.error()));

  core::CancelFlag flag = start_render(context.cancel_flag);
  // The arguments are copied in, as the work may run after this call has returned; the previews
  // are reached by pointer and must still exist then.
  auto work = [input = input_path.value(), start = start_sec.value(), settings = settings.value(),
               callbacks = callbacks_for(context, flag), previews = &context.previews]() -> core::Result<core::Json> {
    auto job = render::make_preview_job(input, start, settings);
    if (!job) return core::make_error(job.error());
    auto output = render::render_preview(job.value(), callbacks);
    if (!output) return core::make_error(output.error());
    // Only a preview that succeeded is handed over, and before its answer goes out.
    previews->finished(output.value());
    return core::to_json(output.value());
  };
  context.workers.submit(std::move(work), std::move(respond));
}

core::Result<std::string> planned_output_path(const core::Json& upscale_arguments) {
  auto request = read_upscale_request(ArgumentReader("upscale_video", upscale_arguments));
  if (!request) return core::make_error(request.error());
  const RenderRequest& wanted = request.value();
  auto job = render::make_full_render_job(wanted.input_path, wanted.output, wanted.settings);
  if (!job) return core::make_error(job.error());
  return render::planned_output_path(job.value());
}

void upscale_video(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto request = read_upscale_request(args);
  if (!request) return respond(core::make_error(request.error()));
  // One whole-video render at a time: the queue waits for this one, or refuses it while it renders.
  RenderQueue* queue = &context.queue;
  // Comes after the argument checks because success counts this render in the queue until
  // single_render_ended(); returning early after it would leave the queue waiting.
  if (auto free = queue->single_render_starting(); !free) return respond(core::make_error(free.error()));

  core::CancelFlag flag = start_render(context.cancel_flag);
  RenderActivity* activity = context.activity;
  // Told before the work is submitted, so the start is heard ahead of the end.
  if (activity) activity->full_render_started();
  auto work = [request = std::move(request).value(), callbacks = callbacks_for(context, flag), flag, activity,
               queue]() -> core::Result<core::Json> {
    auto written = render_whole_video(request, callbacks);
    if (activity) activity->full_render_ended(written, core::is_cancel_requested(flag));
    // Stands before the error check, so that a failed or cancelled render lets the queue go on
    // too.
    queue->single_render_ended();
    if (!written) return core::make_error(written.error());
    return core::Json(written.value());
  };
  context.workers.submit(std::move(work), std::move(respond));
}

}  // namespace kestrova::app
