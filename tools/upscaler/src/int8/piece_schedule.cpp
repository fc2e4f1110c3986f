#include "int8/piece_schedule.h"

#include <immintrin.h>
#include <omp.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrova::upscaler {
namespace {

// For each piece, the last piece of the layer before it in the round whose rows it reads (none:
// -1), the pieces of that layer before it being needed or harmless to wait for.
std::vector<std::ptrdiff_t> last_inputs(const std::vector<Piece>& pieces, const std::vector<int>& pads) {
  std::vector<std::ptrdiff_t> last(pieces.size(), -1);
  std::ptrdiff_t layer_first = 0, previous_first = -1;  // where this layer's and the one before's pieces start
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (p > 0 && pieces[p].layer != pieces[p - 1].layer) {
      previous_first = pieces[p].layer == pieces[p - 1].layer + 1 ? layer_first : -1;
      layer_first = static_cast<std::ptrdiff_t>(p);
    }
    if (previous_first < 0) continue;
    const int needed_end = pieces[p].rows.first + pieces[p].rows.count + pads[pieces[p].layer];
    for (std::ptrdiff_t q = previous_first; q < layer_first && pieces[static_cast<size_t>(q)].rows.first < needed_end;
         ++q)
      last[p] = q;
  }
  return last;
}

// Waits for `flag`, a short while on the processor and then giving the core to the other threads
// (the ones that decode and encode pictures share them); false if the round failed meanwhile.
bool wait_for(const std::atomic<bool>& flag, const std::atomic<bool>& failed) {
  for (int spins = 0; !flag.load(std::memory_order_acquire); ++spins) {
    if (failed.load(std::memory_order_relaxed)) return false;
    if (spins < 4096)
      _mm_pause();
    else
      std::this_thread::yield();
  }
  return true;
}

}  // namespace

void run_pieces(const std::vector<Piece>& pieces, const std::vector<int>& pads, std::vector<RowWorkspace>& workspaces,
                const std::function<void(const Piece&, RowWorkspace&)>& work) {
  const std::vector<std::ptrdiff_t> last_input = last_inputs(pieces, pads);
  const auto finished = std::make_unique<std::atomic<bool>[]>(pieces.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
#pragma omp parallel
  {
    RowWorkspace& workspace = workspaces[static_cast<size_t>(omp_get_thread_num()) % workspaces.size()];
    for (size_t p = next.fetch_add(1); p < pieces.size() && !failed.load(); p = next.fetch_add(1)) {
      bool ready = true;
      for (std::ptrdiff_t q = last_input[p];
           ready && q >= 0 && pieces[static_cast<size_t>(q)].layer + 1 == pieces[p].layer; --q)
        ready = wait_for(finished[static_cast<size_t>(q)], failed);
      if (!ready) break;
      try {
        work(pieces[p], workspace);
      } catch (const std::exception& error) {
#pragma omp critical(piece_schedule_failure)
        if (!failed.exchange(true)) failure = error.what();
      }
      finished[p].store(true, std::memory_order_release);
    }
  }
  if (failed.load()) throw std::runtime_error(failure);
}

}  // namespace kestrova::upscaler
