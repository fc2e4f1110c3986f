/*
 * Runs a quantized network on one float picture. The input becomes 8-bit values, and each layer
 * but the last turns them into floats that are requantized to 8 bits for the next layer. The last
 * layer's floats are shuffled into the enlarged picture together with the input, then resized if
 * the network asks for it. Layers run one after another, while the horizontal stripes of a layer
 * run side by side on OpenMP threads. The kernels and the per-thread buffers must be prepared
 * before any stripe is convolved, because the parallel loop only uses them.
 */
#include "quantized_session.h"

#include <omp.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "requantize_kernel.h"
#include "tensor_ops.h"

namespace kestrova::upscaler {
namespace {

int largest_channel_count(const QuantizedNetwork& network) {
  int largest = 0;
  for (const auto& conv : network.convolutions) largest = std::max({largest, conv.input_channels, conv.output_channels});
  return largest;
}

// The casts drop fractions: a height of 135 scaled by 0.5 gives 67, not 68.
Shape resized(Shape shape, const InterpLayer& interp) {
  return {shape.channels, static_cast<int>(static_cast<float>(shape.height) * interp.scale_y),
          static_cast<int>(static_cast<float>(shape.width) * interp.scale_x)};
}

}  // namespace

// Progress is weighted by input times output channels, since all layers work on the same number of
// pixels. Layers of 3 to 64, 64 to 64 and 64 to 48 channels weigh 192, 4096 and 3072, so
// work_done_ becomes about 0.03, 0.58 and 1.0.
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

// The last stripe takes what is left: with stripes of 16 rows, a height of 40 would give 16, 16
// and 8. A height of zero gives no stripes.
std::vector<RowRange> QuantizedSession::stripes(int height) const {
  std::vector<RowRange> rows;
  for (int first = 0; first < height; first += kStripeRows) rows.push_back({first, std::min(kStripeRows, height - first)});
  return rows;
}

// Kernels are prepared per row range, so each stripe needs its own call, the shorter last one
// included. This happens on the calling thread, before the parallel loop shares the kernel.
void QuantizedSession::prepare(size_t layer, int height, int width) {
  for (RowRange rows : stripes(height)) kernels_[layer]->prepare(height, width, rows);
}

// The new kernel starts without the preparation of the old one; run() and convolve() both prepare
// their layers again before using them.
void QuantizedSession::reload(size_t layer) {
  kernels_[layer] = std::make_unique<QuantizedConvolutionKernel>(network_.convolutions[layer], engine_);
}

// Sizes the buffers for the most demanding layer, so that one set per thread serves the whole
// network. Buffers only grow: a smaller picture later reuses the larger ones. Callers prepare
// their kernels first, then ask for the scratchpad sizes here.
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

// With a destination, each stripe is written straight to its place in the full result. With a null
// destination it lands in the thread's own row buffer, which that thread's next stripe overwrites,
// so `finish` has to consume the values before it returns.
void QuantizedSession::convolve_stripes(size_t layer, const Tensor& input, float* destination,
                                        const StripeFinisher& finish) {
  const Shape in = input.shape();
  const auto rows = stripes(in.height);
  const size_t row_values = static_cast<size_t>(in.width) * network_.convolutions[layer].output_channels;
  const QuantizedConvolutionKernel& kernel = *kernels_[layer];
  // An exception must not leave an OpenMP loop body, so its text is kept here and thrown again
  // once all threads are done. If several stripes fail, the text stored last is the one reported.
  std::string failure;
#pragma omp parallel for schedule(static)
  for (size_t i = 0; i < rows.size(); ++i) {
    ThreadResources& thread = threads_[static_cast<size_t>(omp_get_thread_num()) % threads_.size()];
    float* result = destination ? destination + rows[i].first * row_values : reinterpret_cast<float*>(thread.rows.data());
    try {
      kernel.run(thread.stream, input.u8(), in.height, in.width, rows[i], result, thread.scratchpad.data());
      if (finish) finish(rows[i], result);
    } catch (const std::exception& error) {
#pragma omp critical(quantized_session_failure)
      failure = error.what();
    }
  }
  if (!failure.empty()) throw std::runtime_error(failure);
}

// Takes ownership of the input, which stays in use until the pixel shuffle adds it to the result.
// The network needs at least one convolution, and an activation for each one before the last.
Tensor QuantizedSession::run(Tensor input, const LayerProgress& progress) {
  const Shape in = input.shape();
  for (size_t layer = 0; layer < kernels_.size(); ++layer) prepare(layer, in.height, in.width);
  prepare_threads(in.width);
  Tensor activation = pool_.make_tensor(in, ElementType::u8);
  quantize_values(input.f32(), activation.u8(), input.element_count(), network_.convolutions.front().input);

  const size_t last = network_.convolutions.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    const Requantization& requantization = network_.activations[i];
    Tensor next = pool_.make_tensor({network_.convolutions[i].output_channels, in.height, in.width}, ElementType::u8);
    const size_t row_values = static_cast<size_t>(in.width) * network_.convolutions[i].output_channels;
    // Stripes cover separate rows, so the threads write to `next` without locking. At a width of
    // 100 and 64 channels a row holds 6400 values, and a stripe starting at row 16 writes from
    // value 102400.
    convolve_stripes(i, activation, nullptr, [&](RowRange rows, float* result) {
      prelu_quantize(result, next.u8() + rows.first * row_values, static_cast<size_t>(rows.count) * in.width,
                     requantization);
    });
    // The loop above has finished on every thread by now, so nothing reads the old activation when
    // its memory goes back to the pool.
    pool_.recycle(activation);
    activation = std::move(next);
    if (progress) progress(work_done_[i]);
  }

  Tensor result = pool_.make_tensor({network_.convolutions[last].output_channels, in.height, in.width}, ElementType::f32);
  convolve_stripes(last, activation, result.f32(), {});
  pool_.recycle(activation);
  const int factor = network_.shuffle.factor;
  Tensor output = pool_.make_tensor({3, in.height * factor, in.width * factor}, ElementType::f32);
  pixel_shuffle_add(result, input, output, network_.shuffle);
  pool_.recycle(result);
  pool_.recycle(input);
  if (network_.final_resize) {
    Tensor final = pool_.make_tensor(resized(output.shape(), *network_.final_resize), ElementType::f32);
    resize_bicubic(output, final);
    pool_.recycle(output);
    output = std::move(final);
  }
  if (progress) progress(1.0);
  return output;
}

// Runs a single layer on 8-bit input and returns its raw floats, before any activation or
// requantization.
Tensor QuantizedSession::convolve(size_t layer, const Tensor& input) {
  const Shape in = input.shape();
  prepare(layer, in.height, in.width);
  prepare_threads(in.width);
  Tensor result = pool_.make_tensor({network_.convolutions[layer].output_channels, in.height, in.width}, ElementType::f32);
  convolve_stripes(layer, input, result.f32(), {});
  return result;
}

// Asks about the middle stripe of each layer. The height must be positive, or there is no stripe
// to ask about.
std::vector<std::string> QuantizedSession::implementations(int height, int width) {
  const auto rows = stripes(height);
  std::vector<std::string> names;
  for (size_t layer = 0; layer < kernels_.size(); ++layer) {
    prepare(layer, height, width);
    names.push_back(kernels_[layer]->implementation(height, width, rows[rows.size() / 2]));
  }
  return names;
}

// Follows the buffers run() holds at the same time, in bytes per input pixel. The float picture
// costs 12 and 8-bit activations one byte per channel, so a 64 to 64 layer needs 12 + 64 + 64 =
// 140. With 48 output channels and a factor of 4, the shuffle holds 12 + 192 + 192 = 396.
double QuantizedSession::peak_bytes_per_input_pixel(const QuantizedNetwork& network) {
  constexpr double picture = 3 * sizeof(float);
  double peak = 0;
  for (const auto& conv : network.convolutions) peak = std::max(peak, picture + conv.input_channels + conv.output_channels);
  const auto& last = network.convolutions.back();
  const double result = static_cast<double>(last.output_channels) * sizeof(float);
  const double factor = network.shuffle.factor;
  const double output = 3.0 * factor * factor * sizeof(float);
  peak = std::max(peak, picture + last.input_channels + result);
  peak = std::max(peak, picture + result + output);
  if (network.final_resize) {
    const double scale = static_cast<double>(network.final_resize->scale_x) * network.final_resize->scale_y;
    // The picture and the last layer's result are recycled before the resize, so only the output
    // and its resized copy count: at half size each way, 1.25 times the output.
    peak = std::max(peak, output * (1.0 + scale));
  }
  return peak;
}

}  // namespace kestrova::upscaler
