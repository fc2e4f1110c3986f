#include "int8/quantized_session.h"

#include <omp.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "float/tensor_ops.h"
#include "int8/requantize_kernel.h"
#include "int8/subtractive_dither.h"

namespace kestrova::upscaler {
namespace {

int largest_channel_count(const QuantizedNetwork& network) {
  int largest = 0;
  for (const auto& conv : network.convolutions)
    largest = std::max({largest, conv.input_channels, conv.output_channels});
  return largest;
}

Shape resized(Shape shape, const InterpLayer& interp) {
  return {shape.channels, static_cast<int>(static_cast<float>(shape.height) * interp.scale_y),
          static_cast<int>(static_cast<float>(shape.width) * interp.scale_x)};
}

}  // namespace

QuantizedSession::QuantizedSession(const QuantizedNetwork& network, BufferPool& pool)
    : network_(network), pool_(pool), engine_(dnnl::engine::kind::cpu, 0) {
  double total = 0;
  for (const auto& conv : network.convolutions) {
    kernels_.push_back(std::make_unique<QuantizedConvolutionKernel>(conv, engine_));
    total += static_cast<double>(conv.input_channels) * conv.output_channels;
  }
  double done = 0;
  for (const auto& conv : network.convolutions) {
    done += static_cast<double>(conv.input_channels) * conv.output_channels;
    work_done_.push_back(done / total);
  }
}

std::vector<RowRange> QuantizedSession::stripes(int height) const {
  std::vector<RowRange> rows;
  for (int first = 0; first < height; first += kStripeRows)
    rows.push_back({first, std::min(kStripeRows, height - first)});
  return rows;
}

void QuantizedSession::prepare(size_t layer, int height, int width) {
  for (RowRange rows : stripes(height)) kernels_[layer]->prepare(height, width, rows);
}

void QuantizedSession::reload(size_t layer) {
  kernels_[layer] = std::make_unique<QuantizedConvolutionKernel>(network_.convolutions[layer], engine_);
}

void QuantizedSession::prepare_threads(int width) {
  size_t scratchpad = 0;
  for (const auto& kernel : kernels_) scratchpad = std::max(scratchpad, kernel->scratchpad_size());
  const size_t row_bytes = static_cast<size_t>(kStripeRows) * width * largest_channel_count(network_) * sizeof(float);
  threads_.resize(static_cast<size_t>(std::max(1, omp_get_max_threads())));
  for (ThreadResources& thread : threads_) {
    if (!thread.stream) thread.stream = dnnl::stream(engine_);
    if (thread.scratchpad.capacity() < scratchpad) thread.scratchpad = AlignedBuffer(scratchpad);
    if (thread.rows.capacity() < row_bytes) thread.rows = AlignedBuffer(row_bytes);
  }
}

void QuantizedSession::convolve_stripes(size_t layer, const Tensor& input, float* destination,
                                        const StripeFinisher& finish) {
  const Shape in = input.shape();
  const auto rows = stripes(in.height);
  const size_t row_values = static_cast<size_t>(in.width) * network_.convolutions[layer].output_channels;
  const QuantizedConvolutionKernel& kernel = *kernels_[layer];
  std::string failure;
  // The cores are shared with the threads that decode and encode pictures: shrinking chunks of
  // stripes go to whichever core is free, rather than half of them to each core up front.
#pragma omp parallel for schedule(guided)
  for (size_t i = 0; i < rows.size(); ++i) {
    ThreadResources& thread = threads_[static_cast<size_t>(omp_get_thread_num()) % threads_.size()];
    float* result =
        destination ? destination + rows[i].first * row_values : reinterpret_cast<float*>(thread.rows.data());
    try {
      kernel.run(thread.stream, input.u8(), in.height, in.width, rows[i], result, thread.scratchpad.data());
      // A finishing pass takes the dither correction out itself.
      if (finish)
        finish(rows[i], result);
      else
        remove_dither(network_.convolutions[layer], result, rows[i].first, rows[i].count, in.height, in.width);
    } catch (const std::exception& error) {
#pragma omp critical(quantized_session_failure)
      failure = error.what();
    }
  }
  if (!failure.empty()) throw std::runtime_error(failure);
}

QuantizedSession::StripeFinisher QuantizedSession::activation_pass(size_t layer, Tensor& next, int height,
                                                                   int width) const {
  const QuantizedConvolution& producer = network_.convolutions[layer];
  const Requantization& requantization = network_.activations[layer];
  const size_t row_values = static_cast<size_t>(width) * producer.output_channels;
  return [&producer, &requantization, &next, row_values, height, width](RowRange rows, float* result) {
    prelu_quantize_rows(result, next.u8() + rows.first * row_values, {rows.first, rows.count, height, width},
                        requantization, &producer);
  };
}

void QuantizedSession::store_shuffled_rows(const float* result, RowRange rows, const Tensor& input,
                                           const PictureWindow& window) const {
  const Shape in = input.shape();
  const int factor = network_.shuffle.factor;
  const size_t row_values = static_cast<size_t>(in.width) * network_.convolutions.back().output_channels;
  std::vector<float> shuffled(static_cast<size_t>(in.width) * factor * 3);
  for (int y = rows.first; y < rows.first + rows.count; ++y) {
    for (int dy = 0; dy < factor; ++dy) {
      const int row = y * factor + dy;
      if (!window.holds_row(row)) continue;
      pixel_shuffle_add_row(result + (y - rows.first) * row_values, input.f32() + static_cast<size_t>(y) * in.width * 3,
                            in.width, dy, shuffled.data(), network_.shuffle);
      store_result_row(shuffled.data(), row, window);
    }
  }
}

Tensor QuantizedSession::run(Tensor input, const LayerProgress& progress, const PictureWindow* window) {
  const Shape in = input.shape();
  for (size_t layer = 0; layer < kernels_.size(); ++layer) prepare(layer, in.height, in.width);
  prepare_threads(in.width);
  // The picture stays f32 for the residual add.
  Tensor activation = pool_.make_tensor(in, ElementType::u8);
  quantize_values(input.f32(), activation.u8(), input.element_count(), network_.convolutions.front().input);

  const size_t last = network_.convolutions.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    Tensor next = pool_.make_tensor({network_.convolutions[i].output_channels, in.height, in.width}, ElementType::u8);
    convolve_stripes(i, activation, nullptr, activation_pass(i, next, in.height, in.width));
    pool_.recycle(activation);
    activation = std::move(next);
    if (progress) progress(work_done_[i]);
  }

  // The last convolution's stripes go straight into the picture: shuffled into pixel blocks and
  // added to the enlarged input while they are in cache, and, when the caller's picture can take
  // them as they are, stored there as bytes.
  const int factor = network_.shuffle.factor;
  const bool into_window = window && !network_.final_resize;
  Tensor output;
  if (!into_window) output = pool_.make_tensor({3, in.height * factor, in.width * factor}, ElementType::f32);
  convolve_stripes(last, activation, nullptr, [&](RowRange rows, float* result) {
    remove_dither(network_.convolutions[last], result, rows.first, rows.count, in.height, in.width);
    if (into_window) {
      store_shuffled_rows(result, rows, input, *window);
    } else {
      pixel_shuffle_add_rows(result, rows.first, rows.count, input, output, network_.shuffle);
    }
  });
  pool_.recycle(activation);
  pool_.recycle(input);
  if (network_.final_resize) {
    Tensor final = pool_.make_tensor(resized(output.shape(), *network_.final_resize), ElementType::f32);
    resize_bicubic(output, final);
    pool_.recycle(output);
    output = std::move(final);
  }
  if (progress) progress(1.0);
  return output;  // empty when the result went into the window
}

Tensor QuantizedSession::convolve(size_t layer, const Tensor& input) {
  const Shape in = input.shape();
  prepare(layer, in.height, in.width);
  prepare_threads(in.width);
  Tensor result =
      pool_.make_tensor({network_.convolutions[layer].output_channels, in.height, in.width}, ElementType::f32);
  convolve_stripes(layer, input, result.f32(), {});
  return result;
}

std::vector<std::string> QuantizedSession::implementations(int height, int width) {
  const auto rows = stripes(height);
  std::vector<std::string> names;
  for (size_t layer = 0; layer < kernels_.size(); ++layer) {
    prepare(layer, height, width);
    names.push_back(kernels_[layer]->implementation(height, width, rows[rows.size() / 2]));
  }
  return names;
}

double QuantizedSession::peak_bytes_per_input_pixel(const QuantizedNetwork& network) {
  constexpr double picture = 3 * sizeof(float);
  double peak = 0;
  for (const auto& conv : network.convolutions)
    peak = std::max(peak, picture + conv.input_channels + conv.output_channels);
  // The enlarged f32 result still counts, although a tile stored straight into the picture never
  // makes it: the tiles this allows measure faster than ones sized without it (one 1920x1080 picture
  // of the general model: 4.7 s in tiles of 1550 pixels, 6.5 s in one tile).
  const auto& last = network.convolutions.back();
  const double factor = network.shuffle.factor;
  const double output = 3.0 * factor * factor * sizeof(float);
  peak = std::max(peak, picture + last.input_channels + output);
  if (network.final_resize) {
    const double scale = static_cast<double>(network.final_resize->scale_x) * network.final_resize->scale_y;
    peak = std::max(peak, output * (1.0 + scale));
  }
  return peak;
}

}  // namespace kestrova::upscaler
