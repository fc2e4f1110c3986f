#pragma once
// An activation of one tile: channels x height x width values stored channels-last (each
// pixel's channels next to each other), as 32-bit floats, bfloat16 or quantized bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "model/network.h"

namespace kestrova::upscaler {

enum class ElementType { f32, bf16, u8 };

inline size_t element_size(ElementType type) {
  switch (type) {
    case ElementType::f32:
      return 4;
    case ElementType::bf16:
      return 2;
    case ElementType::u8:
      return 1;
  }
  return 4;
}

// A 64-byte aligned block of memory, freed when dropped.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  explicit AlignedBuffer(size_t capacity)
      : data_(static_cast<std::byte*>(std::aligned_alloc(64, (capacity + 63) / 64 * 64))), capacity_(capacity) {
    if (!data_) throw std::bad_alloc();
  }
  std::byte* data() const { return data_.get(); }
  size_t capacity() const { return capacity_; }

 private:
  struct Free {
    void operator()(std::byte* p) const { std::free(p); }
  };
  std::unique_ptr<std::byte, Free> data_;
  size_t capacity_ = 0;
};

class Tensor {
 public:
  Tensor() = default;
  Tensor(Shape shape, ElementType type, AlignedBuffer buffer)
      : shape_(shape), type_(type), buffer_(std::move(buffer)) {}
  Tensor(Shape shape, ElementType type) : Tensor(shape, type, AlignedBuffer(byte_size_of(shape, type))) {}

  static size_t byte_size_of(Shape shape, ElementType type) {
    return static_cast<size_t>(shape.channels) * shape.height * shape.width * element_size(type);
  }

  Shape shape() const { return shape_; }
  ElementType type() const { return type_; }
  size_t element_count() const { return static_cast<size_t>(shape_.channels) * shape_.height * shape_.width; }
  size_t pixel_count() const { return static_cast<size_t>(shape_.height) * shape_.width; }
  bool empty() const { return buffer_.data() == nullptr; }

  void* data() const { return buffer_.data(); }
  float* f32() const { return reinterpret_cast<float*>(buffer_.data()); }
  std::uint16_t* bf16() const { return reinterpret_cast<std::uint16_t*>(buffer_.data()); }
  std::uint8_t* u8() const { return reinterpret_cast<std::uint8_t*>(buffer_.data()); }

  AlignedBuffer release_buffer() { return std::move(buffer_); }

 private:
  Shape shape_;
  ElementType type_ = ElementType::f32;
  AlignedBuffer buffer_;
};

// Keeps released buffers for reuse, so that running layer after layer and tile after tile does not
// map and fault fresh memory each time. Holds at most what was alive at once.
class BufferPool {
 public:
  Tensor make_tensor(Shape shape, ElementType type);
  // A tensor of this shape in a buffer of at least `bytes` (for layouts with more than the values).
  Tensor make_tensor(Shape shape, ElementType type, size_t bytes);
  void recycle(Tensor& tensor);
  size_t held_bytes() const;

 private:
  std::vector<AlignedBuffer> free_;
};

}  // namespace kestrova::upscaler
