#pragma once
// The request to stop a running render: one atomic flag that the command layer sets and every
// running render reads at its checkpoints. Relaxed loads and stores: it carries no other data.

#include <atomic>
#include <memory>

namespace kestrova::core {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

inline bool is_cancel_requested(const CancelFlag& flag) { return flag->load(std::memory_order_relaxed); }

}  // namespace kestrova::core
