#pragma once
// The two render commands. Each clears the cancellation flag and runs its pipeline on a worker. A
// finished preview's clips are handed to the front end's preview retention.

#include "app/command_context.h"

namespace kestrova::app {

void render_preview(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void upscale_video(CommandContext& context, const ArgumentReader& args, CommandResponder respond);

// The file `upscale_video` with these arguments writes; the argument error as it would answer.
core::Result<std::string> planned_output_path(const core::Json& upscale_arguments);

}  // namespace kestrova::app
