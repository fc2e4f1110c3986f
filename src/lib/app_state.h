#pragma once
// The back end's only shared state: one cancellation flag for whichever render is running.

#include <atomic>
#include <memory>

namespace kestrova::lib {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  // Shared with every running render, which only reads it. Relaxed loads and stores: the flag
  // carries no other data with it.
  CancelFlag cancel_flag = std::make_shared<std::atomic<bool>>(false);
};

inline bool is_cancel_requested(const CancelFlag& flag) {
  return flag->load(std::memory_order_relaxed);
}

}  // namespace kestrova::lib
