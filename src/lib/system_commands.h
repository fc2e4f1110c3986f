#pragma once
// The commands that answer at once: capabilities, probing, cancelling, revealing a file.

#include "lib/command_context.h"
#include "lib/records.h"

namespace kestrova::lib {

void get_system_capabilities(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void probe_video(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void cancel_render(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void show_in_finder(CommandContext& context, const ArgumentReader& args, CommandResponder respond);

SystemCapabilities system_capabilities();

}  // namespace kestrova::lib
