#pragma once
// The activations a network passes between its layers, in one of two layouts:
//
// - planar: one plane of height x width 32-bit floats per channel, rows one after the other. A
//   planar blob holds a pointer per channel, so picking channels (Crop) or stacking blobs (Concat)
//   makes a new blob over the same planes without copying.
// - channels-last: each pixel's channels next to each other (oneDNN's nhwc), as 32-bit floats or
//   bfloat16: what the convolutions read and write.
//
// Memory comes from a pool and goes back to it when the last blob that uses it is dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "flow_network.h"

namespace kestrova::interpolator {

enum class Layout { planar, channels_last };
enum class ElementType { f32, bf16 };

inline size_t element_size(ElementType type) { return type == ElementType::f32 ? 4 : 2; }

using Storage = std::shared_ptr<std::byte>;

// Keeps freed blocks for reuse, so that running the network frame after frame does not map and
// fault fresh memory each time. Blocks handed out stay valid after the pool is dropped.
class BufferPool {
 public:
  BufferPool();
  // 64-byte aligned, at least `bytes` long, contents undefined.
  Storage allocate(size_t bytes);
  size_t held_bytes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Blob {
  Shape shape;
  Layout layout = Layout::planar;
  ElementType type = ElementType::f32;  // planar blobs are always f32
  std::vector<float*> planes;           // planar: channel c's plane
  void* data = nullptr;                 // channels-last: element (y, x, c) at (y * width + x) * channels + c
  std::vector<Storage> storage;         // what the pointers point into

  bool empty() const { return shape.channels == 0; }
  float* f32() const { return static_cast<float*>(data); }
  std::uint16_t* bf16() const { return static_cast<std::uint16_t*>(data); }
};

Blob make_planar(BufferPool& pool, Shape shape);
Blob make_channels_last(BufferPool& pool, Shape shape, ElementType type);

// Channels [first, first + count) of a planar blob, sharing its planes.
Blob planar_channels(const Blob& blob, int first, int count);
// The channels of planar blobs one after the other, sharing their planes.
Blob stacked_planes(const std::vector<const Blob*>& blobs);

}  // namespace kestrova::interpolator
