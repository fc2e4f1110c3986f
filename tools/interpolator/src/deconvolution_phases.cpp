/*
 * Rewrites a deconvolution as a stride-1 convolution and puts that convolution's output back into
 * picture order. The first step finds which input offsets the phases reach on each axis, sizes the
 * new kernel to span them and copies each old tap to its new place. Once the convolution has run,
 * the second step spreads each pixel's channel groups over a block of output pixels. Both steps
 * number the phases row by row, and they must keep agreeing on that order.
 */
#include "deconvolution_phases.h"

#include <cstring>

#include "parallel_rows.h"

namespace kestrova::interpolator {
namespace {

// Rounds towards minus infinity where plain division rounds towards zero: -3 / 2 gives -((3 + 1) /
// 2) = -2. Needs b > 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The input offsets the phases of one axis read: [first, last].
struct Offsets {
  int first, last;
};

// Takes the union of the offsets over all phases. Kernel 4, stride 2, padding 1: phase 0 reads -1
// to 0 and phase 1 reads 0 to 1, so the range is [-1, 1].
Offsets offsets_of(int kernel, int stride, int pad) {
  // Starts as an inverted range, so the first phase that reads anything sets both ends.
  Offsets range{1 << 30, -(1 << 30)};
  for (int a = 0; a < stride; ++a) {
    // 0 <= a + pad - stride * d < kernel.
    const int low = floor_div(a + pad - kernel, stride) + 1, high = floor_div(a + pad, stride);
    if (low > high) continue;
    range.first = std::min(range.first, low);
    range.last = std::max(range.last, high);
  }
  return range;
}

}  // namespace

std::optional<ConvolutionLayer> phase_convolution(const DeconvolutionLayer& d) {
  if (d.dilation_y != 1 || d.dilation_x != 1) return std::nullopt;
  // A deconvolution makes (size - 1) * stride + kernel - paddings pixels, which is size * stride
  // exactly when this equality holds.
  if (d.kernel_height - d.pad_top - d.pad_bottom != d.stride_y ||
      d.kernel_width - d.pad_left - d.pad_right != d.stride_x)
    return std::nullopt;
  const Offsets rows = offsets_of(d.kernel_height, d.stride_y, d.pad_top);
  const Offsets columns = offsets_of(d.kernel_width, d.stride_x, d.pad_left);
  // Offset 0 must be in the range, or one of the paddings set from it below would be negative.
  if (rows.first > 0 || rows.last < 0 || columns.first > 0 || columns.last < 0) return std::nullopt;

  ConvolutionLayer c;
  // Copies the shared fields, activation included; what differs is overwritten below.
  static_cast<KernelGeometry&>(c) = d;
  c.output_channels = d.output_channels * d.stride_y * d.stride_x;
  c.kernel_height = rows.last - rows.first + 1;
  c.kernel_width = columns.last - columns.first + 1;
  c.stride_y = c.stride_x = 1;
  // The paddings add up to the kernel size minus one, so the output keeps the input's size.
  c.pad_top = -rows.first;
  c.pad_bottom = rows.last;
  c.pad_left = -columns.first;
  c.pad_right = columns.last;
  c.weights.assign(static_cast<size_t>(c.output_channels) * c.input_channels * c.kernel_height * c.kernel_width, 0.0f);
  c.bias.clear();
  for (int ay = 0; ay < d.stride_y; ++ay) {
    for (int ax = 0; ax < d.stride_x; ++ax) {
      const int phase = ay * d.stride_x + ax;
      for (int o = 0; o < d.output_channels; ++o) {
        const int out = phase * d.output_channels + o;
        // Each phase needs its own copy of the bias; the loop order puts it at index out.
        if (!d.bias.empty()) c.bias.push_back(d.bias[o]);
        for (int i = 0; i < d.input_channels; ++i) {
          for (int ty = 0; ty < c.kernel_height; ++ty) {
            // With kernel 4, stride 2 and padding 1, phase 0 takes taps 3 and 1 for ty 0 and 1; ty
            // 2 would be tap -1, so that weight stays zero.
            const int ky = ay + d.pad_top - d.stride_y * (ty + rows.first);
            if (ky < 0 || ky >= d.kernel_height) continue;
            for (int tx = 0; tx < c.kernel_width; ++tx) {
              const int kx = ax + d.pad_left - d.stride_x * (tx + columns.first);
              if (kx < 0 || kx >= d.kernel_width) continue;
              c.weights[((static_cast<size_t>(out) * c.input_channels + i) * c.kernel_height + ty) * c.kernel_width +
                        tx] =
                  d.weights[((static_cast<size_t>(o) * d.input_channels + i) * d.kernel_height + ky) * d.kernel_width +
                            kx];
            }
          }
        }
      }
    }
  }
  return c;
}

void interleave_phases(const Blob& phases, int stride_y, int stride_x, const Blob& output) {
  const Shape in = phases.shape;
  const int channels = output.shape.channels;
  // The bytes of one output pixel; whole pixels are copied as bytes, so the element type does not
  // matter here.
  const size_t run = static_cast<size_t>(channels) * element_size(output.type);
  const auto* from = static_cast<const std::byte*>(phases.data);
  auto* to = static_cast<std::byte*>(output.data);
  for_each_band(1, in.height, output.shape.element_count(), [&](int, int first, int end) {
    for (int m = first; m < end; ++m) {
      for (int n = 0; n < in.width; ++n) {
        const std::byte* pixel =
            from + (static_cast<size_t>(m) * in.width + n) * in.channels * element_size(phases.type);
        // The phases of one output row are next to each other in the pixel, as the output pixels
        // they become are in the row.
        for (int ay = 0; ay < stride_y; ++ay) {
          // Input row m fills output rows m * stride_y up to the next multiple, so bands of
          // different input rows never write the same output row.
          const size_t y = static_cast<size_t>(m) * stride_y + ay, x = static_cast<size_t>(n) * stride_x;
          std::memcpy(to + (y * output.shape.width + x) * run, pixel + static_cast<size_t>(ay) * stride_x * run,
                      stride_x * run);
        }
      }
    }
  });
}

}  // namespace kestrova::interpolator
