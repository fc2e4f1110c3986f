#pragma once
// What a stopped whole-video render keeps for the next run of the same request: its folder of
// finished segments in the user's cache (render/render_state.h). A queue item removed while
// stopped takes it along.

#include "app/render_request.h"

namespace kestrova::app {

// Deletes the finished segments kept for the request, whichever way its source was restored (as
// film frames or not). Nothing happens when the source cannot be identified any more (the kept
// segments then age away like any other), or while a render of it runs.
void discard_kept_work(const RenderRequest& request);

}  // namespace kestrova::app
