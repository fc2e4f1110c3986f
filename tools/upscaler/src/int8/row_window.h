#pragma once
// A padded u8 activation of which only a window of rows is in memory (band_schedule.h): the rows a
// layer is writing and the ones above them that the next convolution still reads, inside a buffer
// of window_rows() rows. The rows above the tile and below it, and the columns beside it, read as
// zeros, as in a whole padded activation. The values beyond u8 are kept for the same rows.

#include <cstdint>

#include "float/tensor.h"
#include "int8/clipped_values.h"
#include "int8/padded_activation.h"

namespace kestrova::upscaler {

class RowWindow {
 public:
  // Starts a tile `height` x `width` x `channels` with a border of `pad`: rows -pad to capacity -
  // pad - 1 in the buffer, all zero.
  void reset(int height, int width, int channels, int pad, int capacity);

  // Makes sure rows [first_needed, up_to) fit in the buffer together with the rows above them that
  // were written, sliding the window down past the rows above `first_needed` if they do not, and,
  // when up_to is the tile's last row, the zero rows below it. A window too small for that is a
  // programming error (std::logic_error).
  void make_room(int first_needed, int up_to);
  // Rows up to `end` hold the layer's output.
  void written(int end) { written_end_ = end; }

  // The activation as the kernels read and write it, for the rows in the buffer, with its clipped
  // values (of every row of the tile).
  PaddedActivation view();

 private:
  std::uint8_t* row_data(int y) const;
  void clear_rows(int first, int end) const;

  AlignedBuffer buffer_;
  ClippedValues clipped_;
  int height_ = 0, width_ = 0, channels_ = 0, pad_ = 0, capacity_ = 0;
  int first_ = 0;        // the first row in the buffer
  int written_end_ = 0;  // rows below this one have not been written
};

}  // namespace kestrova::upscaler
