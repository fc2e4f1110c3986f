#pragma once
// The render queue's commands. Each answers the queue record after its change (render_queue.h):
//   queue_add {inputPaths, exportDir, scale, deinterlace, ivtc?, preset?, targetFps?,
//              reuseHeldPictures?, segmentFrames?}
//   queue_list {}
//   queue_update {id, settings}     settings as an item's (preset, scale, targetFps, deinterlace,
//                                   ivtc, reuseHeldPictures, exportDir); a waiting item only
//   queue_move {id, index}          the new 0-based place, clamped to the list
//   queue_remove {id}               not while it renders
//   queue_pause {}, queue_resume {}, queue_retry {id}, queue_clear_finished {}

#include "app/command_context.h"

namespace kestrova::app {

void queue_add(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_list(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_update(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_move(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_remove(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_pause(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_resume(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_retry(CommandContext& context, const ArgumentReader& args, CommandResponder respond);
void queue_clear_finished(CommandContext& context, const ArgumentReader& args, CommandResponder respond);

}  // namespace kestrova::app
