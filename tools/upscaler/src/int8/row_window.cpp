/*
 * Keeps part of a tile in a fixed number of rows, with tile row y stored at y - first_, and slides
 * that window down as the bands advance. reset() comes first for each tile. make_room() must
 * precede view() for a band, because a slide changes which row the buffer starts with and a view
 * taken earlier would address the wrong rows. written() then tells the next slide how many rows
 * are worth keeping.
 */
#include "int8/row_window.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrova::upscaler {

void RowWindow::reset(int height, int width, int channels, int pad, int capacity) {
  height_ = height;
  width_ = width;
  channels_ = channels;
  pad_ = pad;
  capacity_ = capacity;
  const size_t bytes = PaddedActivation::byte_size({channels, capacity - 2 * pad, width}, pad);
  if (buffer_.capacity() < bytes) buffer_ = AlignedBuffer(bytes);
  // A buffer reused from an earlier tile still holds that tile's values, so it is zeroed even
  // without a new allocation.
  std::memset(buffer_.data(), 0, bytes);
  first_ = -pad;
  written_end_ = 0;
  clipped_.reset(height);
}

PaddedActivation RowWindow::view() {
  return PaddedActivation{
      reinterpret_cast<std::uint8_t*>(buffer_.data()), height_, width_, channels_, pad_, first_ + pad_, &clipped_};
}

std::uint8_t* RowWindow::row_data(int y) const {
  const size_t row_bytes = static_cast<size_t>(width_ + 2 * pad_) * channels_;
  return reinterpret_cast<std::uint8_t*>(buffer_.data()) + static_cast<size_t>(y - first_) * row_bytes;
}

void RowWindow::clear_rows(int first, int end) const {
  if (end <= first) return;
  const size_t row_bytes = static_cast<size_t>(width_ + 2 * pad_) * channels_;
  std::memset(row_data(first), 0, static_cast<size_t>(end - first) * row_bytes);
}

// With height 100, pad 1 and capacity 20 the buffer starts with rows -1 to 18; make_room(17, 25)
// slides it to rows 17 to 36 and keeps 17 and 18 if they were written.
void RowWindow::make_room(int first_needed, int up_to) {
  const int needed_end = up_to >= height_ ? height_ + pad_ : up_to;
  if (needed_end <= first_ + capacity_) return;
  if (first_needed < first_ || needed_end - first_needed > capacity_)
    throw std::logic_error("an activation's window of rows is too small for the band being written");
  // Rows [first_needed, written_end_) move to the top; whatever follows is stale except rows of the
  // tile, which are written before they are read, so the rows below the tile are zeroed again.
  const int kept_end = std::max(first_needed, std::min(written_end_, first_ + capacity_));
  const size_t row_bytes = static_cast<size_t>(width_ + 2 * pad_) * channels_;
  // row_data() counts from first_, so the move must come before first_ changes and the clearing
  // after it. Source and target may overlap.
  std::memmove(row_data(first_), row_data(first_needed), static_cast<size_t>(kept_end - first_needed) * row_bytes);
  first_ = first_needed;
  clear_rows(std::max(height_, kept_end), first_ + capacity_);
  clipped_.release_rows_before(first_needed);
}

}  // namespace kestrova::upscaler
