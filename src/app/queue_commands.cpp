/*
 * Each handler reads its arguments, answers with the first error if one cannot be read, and
 * otherwise passes the call to the render queue and answers with what that returns. Every path
 * calls the responder once, and nothing reaches the queue until all the arguments have been read.
 */
#include "app/queue_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/render_queue.h"
#include "app/render_request.h"

namespace kestrova::app {

void queue_add(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto requests = read_queue_requests(args);
  if (!requests) return respond(core::make_error(requests.error()));
  respond(context.queue.add(requests.value()));
}

void queue_list(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
  respond(context.queue.record());
}

void queue_update(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto id = args.text("id");
  if (!id) return respond(core::make_error(id.error()));
  // The settings object gets a reader of its own below, so an error inside it names the inner key
  // and not `settings`.
  auto settings = args.object("settings");
  if (!settings) return respond(core::make_error(settings.error()));
  RenderRequest changed;
  if (auto read = read_item_settings(ArgumentReader("queue_update", settings.value()), changed, FolderCheck::MustExist);
      !read) {
    return respond(core::make_error(read.error()));
  }
  respond(context.queue.update(id.value(), changed));
}

void queue_move(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto id = args.text("id");
  if (!id) return respond(core::make_error(id.error()));
  // Read as a real, so 2.0 is accepted as well as 2, and 2.7 is rounded down to 2.
  auto index = args.real("index");
  if (!index) return respond(core::make_error(index.error()));
  // Clamped to the list: before the first place is the first, beyond the last the last.
  const double place = std::isfinite(index.value()) ? std::floor(index.value()) : 0.0;
  // Converting a double outside the range of size_t is undefined, so the bounds are applied before
  // the cast. For example, -3 gives 0, while 1e30 is cut to about half of SIZE_MAX, a place beyond
  // the end of a real list. A value that is not finite has already become 0.
  const auto clamped =
      place <= 0.0 ? std::size_t{0} : static_cast<std::size_t>(std::min(place, static_cast<double>(SIZE_MAX / 2)));
  respond(context.queue.move(id.value(), clamped));
}

void queue_remove(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto id = args.text("id");
  if (!id) return respond(core::make_error(id.error()));
  respond(context.queue.remove(id.value()));
}

void queue_pause(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
  respond(context.queue.pause());
}

void queue_resume(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
  respond(context.queue.resume());
}

void queue_retry(CommandContext& context, const ArgumentReader& args, CommandResponder respond) {
  auto id = args.text("id");
  if (!id) return respond(core::make_error(id.error()));
  respond(context.queue.retry(id.value()));
}

void queue_clear_finished(CommandContext& context, const ArgumentReader&, CommandResponder respond) {
  respond(context.queue.clear_finished());
}

}  // namespace kestrova::app
