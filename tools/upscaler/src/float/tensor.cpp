/*
 * Blocks of memory circulate here: make_tensor takes the smallest held one that is large enough,
 * or allocates when none is, and recycle puts a tensor's block back; nothing locks the list, so
 * calls on one pool must not overlap.
 */
#include "float/tensor.h"

#include <vector>

namespace kestrova::upscaler {

Tensor BufferPool::make_tensor(Shape shape, ElementType type) {
  return make_tensor(shape, type, Tensor::byte_size_of(shape, type));
}

Tensor BufferPool::make_tensor(Shape shape, ElementType type, size_t needed) {
  auto& free = free_;
  // The list's size, one past the last index, means that no buffer fits yet.
  size_t best = free.size();
  for (size_t i = 0; i < free.size(); ++i) {
    if (free[i].capacity() >= needed && (best == free.size() || free[i].capacity() < free[best].capacity())) best = i;
  }
  if (best == free.size()) return Tensor(shape, type, AlignedBuffer(needed));
  AlignedBuffer buffer = std::move(free[best]);
  // The moved-from entry has no memory but still reports its old capacity, so it must leave the
  // list or a later search could pick it.
  free.erase(free.begin() + static_cast<std::ptrdiff_t>(best));
  return Tensor(shape, type, std::move(buffer));
}

void BufferPool::recycle(Tensor& tensor) {
  if (!tensor.empty()) free_.push_back(tensor.release_buffer());
  tensor = Tensor();
}

size_t BufferPool::held_bytes() const {
  size_t total = 0;
  for (const auto& buffer : free_) total += buffer.capacity();
  return total;
}

}  // namespace kestrova::upscaler
