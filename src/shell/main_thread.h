#pragma once
// Handing work to the GTK main loop. GTK and WebKit are touched only there; workers (render
// threads, the media server) pass results and events over through post_to_main().

#include <functional>

namespace kestrova::shell {

// Runs `work` on the main loop's thread at its next idle moment. Safe from any thread. Work that
// has not run when the process leaves the main loop is dropped (and destroyed) by
// drop_pending_main_work().
void post_to_main(std::function<void()> work);

// True on the thread that runs the main loop.
bool on_main_thread();

// Runs `work` now when called on the main thread, else posts it.
void run_on_main(std::function<void()> work);

// Removes every posted item that has not run yet, destroying its closure. Call on the main thread
// after the main loop has ended and all worker threads have been joined.
void drop_pending_main_work();

}  // namespace kestrova::shell
