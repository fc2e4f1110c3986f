#pragma once
// The commands that answer without a worker of their own: capabilities, probing, cancelling,
// revealing a file, discarding the preview on show.

#include "app/command_context.h"
#include "core/records.h"

namespace kestrova::app {

// The beginning of every `show_in_finder` error.
inline constexpr const char* kRevealFailed = "Failed to open finder: ";
// Why, when the folder opener ran and said that nothing could show the folder.
inline constexpr const char* kNoFileManagerAnswered = "no file manager answered";
// `probe_video` of a file in which ffprobe found no picture; the path follows.
inline constexpr const char* kNoVideoStream = "No video stream in file: ";

void get_system_capabilities(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void probe_video(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
// How fast this machine restores with a preset's model: {preset, seconds_per_frame, width, height}.
void measure_render_speed(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
// The user's explicit cancel: the render stops and discards its work.
void cancel_render(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
// Any other stop: the render stops and keeps its finished segments for the next run.
void stop_render(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void show_in_finder(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void discard_preview(CommandContext& context, const ArgumentReader& args, CommandResponder respond);

core::SystemCapabilities system_capabilities();

}  // namespace kestrova::app
