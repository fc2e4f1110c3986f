#pragma once
// The request to stop a running render: one atomic value that the command layer sets and every
// running render reads at its checkpoints. Relaxed loads and stores: it carries no other data.
//
// Two kinds of stop: the user's explicit cancel discards the render's work; any other stop (the
// system's SIGTERM, a closed terminal, Ctrl-C in the command line, the window closed on purpose)
// keeps what is finished, so that rendering again goes on from there.

#include <atomic>
#include <memory>

namespace kestrova::core {

enum class StopRequest { None, Discard, KeepWork };

using CancelFlag = std::shared_ptr<std::atomic<StopRequest>>;

inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<StopRequest>>(StopRequest::None); }

inline StopRequest stop_request(const CancelFlag& flag) { return flag->load(std::memory_order_relaxed); }

inline bool is_cancel_requested(const CancelFlag& flag) { return stop_request(flag) != StopRequest::None; }

// A later request never turns a discard into a keep.
inline void request_stop(const CancelFlag& flag, StopRequest request) {
  StopRequest current = flag->load(std::memory_order_relaxed);
  while (current != StopRequest::Discard &&
         !flag->compare_exchange_weak(current, request, std::memory_order_relaxed)) {
  }
}

inline void clear_stop(const CancelFlag& flag) { flag->store(StopRequest::None, std::memory_order_relaxed); }

}  // namespace kestrova::core
