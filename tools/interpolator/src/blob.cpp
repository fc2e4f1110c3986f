/*
 * Lends out 64-byte aligned buffers from a free list and builds blobs of both layouts on them. A
 * buffer's deleter puts its block back on that list, under the mutex that allocation takes as
 * well. Blobs derived from other blobs copy the plane pointers together with the owning storage,
 * so the memory lasts until the last of them is dropped.
 */
#include "blob.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace kestrova::interpolator {

struct BufferPool::State {
  struct Block {
    std::byte* data;
    size_t capacity;
  };
  mutable std::mutex mutex;
  std::vector<Block> free;

  // Runs once the pool and the last lent buffer are both gone, because each buffer's deleter holds
  // a reference to the state.
  ~State() {
    for (const Block& block : free) std::free(block.data);
  }
};

BufferPool::BufferPool() : state_(std::make_shared<State>()) {}

Storage BufferPool::allocate(size_t bytes) {
  // Rounds up to whole 64-byte units, as aligned_alloc wants a multiple of the alignment: 100
  // becomes 128, and 0 becomes 64.
  const size_t capacity = std::max<size_t>(64, (bytes + 63) / 64 * 64);
  std::byte* data = nullptr;
  size_t held = capacity;
  {
    std::lock_guard lock(state_->mutex);
    // The smallest free block that is large enough, unless it is more than twice the size.
    auto best = state_->free.end();
    for (auto it = state_->free.begin(); it != state_->free.end(); ++it) {
      if (it->capacity >= capacity && it->capacity <= 2 * capacity &&
          (best == state_->free.end() || it->capacity < best->capacity))
        best = it;
    }
    if (best != state_->free.end()) {
      data = best->data;
      // The block's real capacity goes to the deleter, so a 256-byte block lent for 128 bytes
      // comes back as 256 bytes.
      held = best->capacity;
      state_->free.erase(best);
    }
  }
  if (!data) {
    data = static_cast<std::byte*>(std::aligned_alloc(64, capacity));
    if (!data) throw std::bad_alloc();
  }
  return Storage(data, [state = state_, held](std::byte* block) {
    std::lock_guard lock(state->mutex);
    state->free.push_back({block, held});
  });
}

size_t BufferPool::held_bytes() const {
  std::lock_guard lock(state_->mutex);
  size_t total = 0;
  // The list has free blocks alone, so buffers still in use are not counted.
  for (const auto& block : state_->free) total += block.capacity;
  return total;
}

Blob make_planar(BufferPool& pool, Shape shape) {
  Blob blob{shape, Layout::planar, ElementType::f32, {}, nullptr, {}};
  // Each plane starts on a 64-byte boundary.
  const size_t plane = (shape.plane_size() + 15) / 16 * 16;
  Storage storage = pool.allocate(plane * shape.channels * sizeof(float));
  auto* base = reinterpret_cast<float*>(storage.get());
  // With 100 pixels a plane takes 112 floats, so channel 2 starts 224 floats into the block.
  for (int c = 0; c < shape.channels; ++c) blob.planes.push_back(base + plane * c);
  blob.storage.push_back(std::move(storage));
  return blob;
}

Blob make_channels_last(BufferPool& pool, Shape shape, ElementType type) {
  Storage storage = pool.allocate(shape.element_count() * element_size(type));
  void* data = storage.get();
  return Blob{shape, Layout::channels_last, type, {}, data, {std::move(storage)}};
}

// The part shares the full storage list, so keeping one channel keeps the whole block. The range
// has to lie within blob.planes.
Blob planar_channels(const Blob& blob, int first, int count) {
  Blob part{{count, blob.shape.height, blob.shape.width}, Layout::planar, ElementType::f32, {}, nullptr, blob.storage};
  part.planes.assign(blob.planes.begin() + first, blob.planes.begin() + first + count);
  return part;
}

// Needs at least one blob, and all of them must have the first one's height and width.
Blob stacked_planes(const std::vector<const Blob*>& blobs) {
  Blob stacked{
      {0, blobs.front()->shape.height, blobs.front()->shape.width}, Layout::planar, ElementType::f32, {}, nullptr, {}};
  for (const Blob* blob : blobs) {
    stacked.shape.channels += blob->shape.channels;
    stacked.planes.insert(stacked.planes.end(), blob->planes.begin(), blob->planes.end());
    stacked.storage.insert(stacked.storage.end(), blob->storage.begin(), blob->storage.end());
  }
  return stacked;
}

}  // namespace kestrova::interpolator
