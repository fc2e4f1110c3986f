#pragma once
// The two render commands. Each clears the cancellation flag and runs its pipeline on a worker. A
// finished preview's clips are handed to the front end's preview retention.

#include "app/command_context.h"
#include "app/render_request.h"

namespace kestrova::app {

void render_preview(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void upscale_video(CommandContext& context, const ArgumentReader& args, CommandResponder respond);

// The same two commands for a request already read (the command line makes its own).
void start_preview(CommandContext& context, PreviewRequest request, CommandResponder respond);
void start_whole_render(CommandContext& context, RenderRequest request, CommandResponder respond);

// The file a whole-video render of the request writes; the settings' error as the render would
// answer. None while the name waits for the source's rate (a target of twice the source's).
core::Result<std::optional<std::string>> planned_output_path(const RenderRequest& request);

}  // namespace kestrova::app
