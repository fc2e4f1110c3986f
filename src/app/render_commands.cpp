/*
 * Turns preview and whole-video requests into work for the render workers, whose outcome goes to
 * the responder. The command handlers answer unreadable arguments at once and pass a good request
 * to the start functions, which also accept a request built elsewhere. These clear the shared
 * cancel flag on the calling thread, then submit a lambda that plans the job, runs the engine and
 * returns JSON. A whole-video render must first be admitted by the queue and must tell it when it
 * ends.
 */
#include "app/render_commands.h"

#include "render/render_engine.h"

namespace kestrova::app {
namespace {

// Progress reports go to every listener as "render-progress"; a failed delivery is dropped.
render::ProgressCallback progress_to(EventSink& events) {
  // The sink is captured by reference, so it must outlive the render that holds this callback.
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
  // This has to come before the work is submitted: a stop request left from an earlier render
  // would end the new one, while a cancel that arrives after submission must not be wiped.
  core::clear_stop(flag);
  return flag;
}

core::Result<std::string> render_whole_video(const RenderRequest& request, const render::RenderCallbacks& callbacks) {
  auto job = render::make_full_render_job(request.input_path, request.output, request.settings);
  if (!job) return core::make_error(job.error());
  return render::render_full(job.value(), callbacks);
}

}  // namespace

void start_preview(CommandContext& context, PreviewRequest request, CommandResponder respond) {
  core::CancelFlag flag = start_render(context.cancel_flag);
  // The lambda takes what it needs out of the context and never the context itself, which may be a
  // local of the caller and gone before the worker runs.
  auto work = [request = std::move(request), callbacks = callbacks_for(context, flag),
               previews = &context.previews]() -> core::Result<core::Json> {
    auto job = render::make_preview_job(request.input_path, request.start_sec, request.settings);
    if (!job) return core::make_error(job.error());
    auto output = render::render_preview(job.value(), callbacks);
    if (!output) return core::make_error(output.error());
    // Reached only on success, so a failed preview leaves the retained one alone. It runs before
    // the clips are returned as the answer.
    previews->finished(output.value());
    return core::to_json(output.value());
  };
  context.workers.submit(std::move(work), std::move(respond));
}

void render_preview(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto request = read_preview_request(args);
  if (!request) return respond(core::make_error(request.error()));
  start_preview(context, std::move(request).value(), std::move(respond));
}

core::Result<std::optional<std::string>> planned_output_path(const RenderRequest& request) {
  auto job = render::make_full_render_job(request.input_path, request.output, request.settings);
  if (!job) return core::make_error(job.error());
  // An empty optional is a success without a path, distinct from the error for a request that
  // cannot be planned.
  if (job.value().target_twice_source) return std::optional<std::string>();
  return std::optional<std::string>(render::planned_output_path(job.value()));
}

void start_whole_render(CommandContext& context, RenderRequest request, CommandResponder respond) {
  // One whole-video render at a time: the queue waits for this one, or refuses it while it renders.
  RenderQueue* queue = &context.queue;
  // Asked first, so that a refused render neither clears the cancel flag nor reports a start.
  if (auto free = queue->single_render_starting(); !free) return respond(core::make_error(free.error()));

  core::CancelFlag flag = start_render(context.cancel_flag);
  RenderActivity* activity = context.activity;
  // Told before submission, so the start cannot be heard after the end that the worker reports.
  if (activity) activity->full_render_started();
  auto work = [request = std::move(request), callbacks = callbacks_for(context, flag), flag, activity,
               queue]() -> core::Result<core::Json> {
    auto written = render_whole_video(request, callbacks);
    // Failure is reported here as well as success. Doing so before the queue is released lets the
    // listener hear this end before the queue moves on.
    if (activity) activity->full_render_ended(written, core::is_cancel_requested(flag));
    // Must run on failure too, hence its place before the error return: the queue would otherwise
    // go on waiting for this render.
    queue->single_render_ended();
    if (!written) return core::make_error(written.error());
    return core::Json(written.value());
  };
  context.workers.submit(std::move(work), std::move(respond));
}

void upscale_video(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto request = read_upscale_request(args);
  if (!request) return respond(core::make_error(request.error()));
  start_whole_render(context, std::move(request).value(), std::move(respond));
}

}  // namespace kestrova::app
