/*
 * Carries a tile through the quantized network, keeping u8 activations between layers and
 * splitting each convolution into pieces of rows shared among OpenMP threads. run() quantizes the
 * picture, passes it through the requantized layers by swapping two pooled activations, and lets
 * the last layer add its shuffled values to the float input. prepare() has to come before any
 * piece runs, since it makes the primitives and sizes the per-thread workspaces that the pieces
 * use without locking. Epilogues are cached by tile size until reload() changes a layer.
 */
#include "int8/quantized_session.h"

#include <omp.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "float/tensor_ops.h"
#include "int8/picture_quantizer.h"

namespace kestrova::upscaler {
namespace {

// Sizes are truncated, not rounded: a height of 101 scaled by 1.5 becomes 151.
Shape resized(Shape shape, const InterpLayer& interp) {
  return {shape.channels, static_cast<int>(static_cast<float>(shape.height) * interp.scale_y),
          static_cast<int>(static_cast<float>(shape.width) * interp.scale_x)};
}

int pad_of(const QuantizedConvolution& convolution) { return convolution.kernel_size / 2; }

// Runs `work(i, workspace)` for every i below `count` over the OpenMP team, pieces to whichever
// core is free (the cores are shared with the threads that decode and encode pictures), and
// rethrows the first failure on the calling thread.
template <typename Work>
void spread(size_t count, std::vector<RowWorkspace>& workspaces, const Work& work) {
  // An exception must not leave an OpenMP parallel region, so its message is carried out as text
  // and thrown again after the loop, as a runtime_error whatever its type was. The other pieces
  // still run after a failure, and their output must then be discarded.
  std::string failure;
#pragma omp parallel for schedule(dynamic, 1)
  for (size_t i = 0; i < count; ++i) {
    // The thread number selects the workspace, so threads do not share one as long as there are at
    // least as many workspaces as threads; the modulo keeps the index in range.
    RowWorkspace& workspace = workspaces[static_cast<size_t>(omp_get_thread_num()) % workspaces.size()];
    try {
      work(i, workspace);
    } catch (const std::exception& error) {
#pragma omp critical(quantized_session_failure)
      failure = error.what();
    }
  }
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace

QuantizedSession::QuantizedSession(const QuantizedNetwork& network, BufferPool& pool, bool matrix_units)
    : network_(network), pool_(pool), matrix_units_(matrix_units), engine_(dnnl::engine::kind::cpu, 0) {
  // Progress weighs a convolution by input times output channels, leaving the kernel size out.
  // Convolutions of 3 to 8, 8 to 8 and 8 to 12 channels weigh 24, 64 and 96, so the shares after
  // them are about 0.13, 0.48 and 1.
  double total = 0;
  for (const auto& conv : network.convolutions) {
    layers_.push_back(make_layer_rows(conv, engine_, matrix_units_));
    total += static_cast<double>(conv.input_channels) * conv.output_channels;
  }
  double done = 0;
  for (const auto& conv : network.convolutions) {
    done += static_cast<double>(conv.input_channels) * conv.output_channels;
    work_done_.push_back(done / total);
  }
}

// Cached epilogues were built from the layer's earlier data, so they are dropped for every tile
// size and built again on demand. The new layer has no prepared pieces yet; run() and convolve()
// call prepare() themselves before using it.
void QuantizedSession::reload(size_t layer) {
  layers_[layer] = make_layer_rows(network_.convolutions[layer], engine_, matrix_units_);
  epilogues_.clear();
}

// The returned reference stays valid while other sizes are added, because a std::map does not move
// its elements, but reload() invalidates it.
const QuantizedSession::Epilogues& QuantizedSession::epilogues_for(int height, int width) {
  const auto key = std::make_pair(height, width);
  auto found = epilogues_.find(key);
  if (found != epilogues_.end()) return found->second;
  Epilogues epilogues;
  const size_t count = network_.convolutions.size();
  for (size_t i = 0; i < count; ++i)
    epilogues.emplace_back(network_.convolutions[i], i + 1 < count ? &network_.activations[i] : nullptr, height, width);
  return epilogues_.emplace(key, std::move(epilogues)).first->second;
}

// Cuts the height into full pieces and a shorter last one if needed: 10 rows in pieces of 4 give
// 4, 4 and 2.
std::vector<RowRange> QuantizedSession::pieces(size_t layer, int height) const {
  const int rows = layers_[layer]->rows_per_piece();
  std::vector<RowRange> ranges;
  for (int first = 0; first < height; first += rows) ranges.push_back({first, std::min(rows, height - first)});
  return ranges;
}

// Repeated before each tile, because the width, the thread count or a reloaded layer may have
// changed. The same workspaces serve all layers, so their buffers take the largest need among
// them. Sizing by kStripeRows relies on no layer having longer pieces than that.
void QuantizedSession::prepare(int width) {
  size_t scratchpad = 0, sums = 0;
  int largest_output = 0;
  for (size_t i = 0; i < layers_.size(); ++i) {
    // Every piece height a picture can end with.
    for (int rows = 1; rows <= layers_[i]->rows_per_piece(); ++rows) layers_[i]->prepare(width, rows);
    scratchpad = std::max(scratchpad, layers_[i]->scratchpad_size());
    sums = std::max(sums, stripe_sums_bytes(network_.convolutions[i], width, kStripeRows));
    largest_output = std::max(largest_output, network_.convolutions[i].output_channels);
  }
  const size_t real_bytes = static_cast<size_t>(kStripeRows) * width * largest_output * sizeof(float);
  const auto threads = static_cast<size_t>(std::max(1, omp_get_max_threads()));
  workspaces_.resize(threads);
  real_rows_.resize(threads);
  for (size_t t = 0; t < threads; ++t) {
    RowWorkspace& workspace = workspaces_[t];
    if (!workspace.stream) workspace.stream = dnnl::stream(engine_);
    // Buffers are replaced only when too small, so a narrower tile reuses those of a wider one.
    if (workspace.scratchpad.capacity() < scratchpad) workspace.scratchpad = AlignedBuffer(scratchpad);
    if (workspace.sums.capacity() < sums) workspace.sums = AlignedBuffer(sums);
    if (real_rows_[t].capacity() < real_bytes) real_rows_[t] = AlignedBuffer(real_bytes);
    // Copied on every call so that a change made through record_times reaches the workspaces at
    // the next tile.
    workspace.time_split = time_split_;
  }
}

// The border is sized for the convolution that will read the tensor, not for the one that writes
// it, since their kernel sizes may differ.
Tensor QuantizedSession::make_activation(size_t reader, Shape shape) {
  const int pad = pad_of(network_.convolutions[reader]);
  Tensor tensor = pool_.make_tensor(shape, ElementType::u8, PaddedActivation::byte_size(shape, pad));
  padded_view(tensor, pad).clear_border();
  return tensor;
}

void QuantizedSession::requantize_layer(size_t layer, const PaddedActivation& input,
                                        const ConvolutionEpilogue& epilogue, const PaddedActivation& output) {
  const auto ranges = pieces(layer, input.height);
  const LayerRows& rows = *layers_[layer];
  spread(ranges.size(), workspaces_,
         [&](size_t i, RowWorkspace& workspace) { rows.run(workspace, input, ranges[i], epilogue, output); });
}

template <typename Finish>
void QuantizedSession::last_layer(const PaddedActivation& input, const ConvolutionEpilogue& epilogue,
                                  const Finish& finish) {
  const size_t last = layers_.size() - 1;
  const auto ranges = pieces(last, input.height);
  const LayerRows& rows = *layers_[last];
  spread(ranges.size(), workspaces_, [&](size_t i, RowWorkspace& workspace) {
    // The workspace's position in its vector is the index of the matching real_rows_ buffer, so a
    // thread's values stay in its own buffer until finish has used them.
    float* values = reinterpret_cast<float*>(real_rows_[&workspace - workspaces_.data()].data());
    rows.run(workspace, input, ranges[i], epilogue, values);
    // Started after the convolution, so only the work in finish is counted as shuffling.
    const StageTimer timer(time_split_, Stage::shuffle);
    finish(ranges[i], values);
  });
}

void QuantizedSession::store_shuffled_rows(const float* result, RowRange rows, const Tensor& input,
                                           const PictureWindow& window) const {
  const Shape in = input.shape();
  const int factor = network_.shuffle.factor;
  const size_t row_values = static_cast<size_t>(in.width) * network_.convolutions.back().output_channels;
  std::vector<float> shuffled(static_cast<size_t>(in.width) * factor * 3);
  // `result` holds just this stripe and is indexed from its first row, while `input` is the whole
  // tile and is indexed by y itself. Each input row makes `factor` picture rows: with a factor of
  // 4, row 5 makes rows 20 to 23.
  for (int y = rows.first; y < rows.first + rows.count; ++y) {
    for (int dy = 0; dy < factor; ++dy) {
      const int row = y * factor + dy;
      // Rows outside the window are skipped before any shuffling is spent on them.
      if (!window.holds_row(row)) continue;
      pixel_shuffle_add_row(result + (y - rows.first) * row_values, input.f32() + static_cast<size_t>(y) * in.width * 3,
                            in.width, dy, shuffled.data(), network_.shuffle);
      store_result_row(shuffled.data(), row, window);
    }
  }
}

Tensor QuantizedSession::run(Tensor input, const LayerProgress& progress, const PictureWindow* window) {
  const Shape in = input.shape();
  const Epilogues& epilogues = epilogues_for(in.height, in.width);
  prepare(in.width);
  // The picture stays f32 for the residual add.
  Tensor activation = make_activation(0, in);
  {
    const StageTimer timer(time_split_, Stage::shuffle, omp_get_max_threads());
    const PaddedActivation picture = padded_view(activation, pad_of(network_.convolutions.front()));
    const size_t row_values = static_cast<size_t>(in.width) * 3;
#pragma omp parallel for
    for (int y = 0; y < in.height; ++y)
      quantize_values(input.f32() + y * row_values, picture.row(y), row_values, network_.convolutions.front().input);
  }

  const size_t last = network_.convolutions.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    Tensor next = make_activation(i + 1, {network_.convolutions[i].output_channels, in.height, in.width});
    requantize_layer(i, padded_view(activation, pad_of(network_.convolutions[i])), epilogues[i],
                     padded_view(next, pad_of(network_.convolutions[i + 1])));
    // The old activation goes back to the pool as soon as its reader has finished, so no more than
    // two activations are held at a time.
    pool_.recycle(activation);
    activation = std::move(next);
    if (progress) progress(work_done_[i]);
  }

  // The last convolution's stripes go straight into the picture: shuffled into pixel blocks and
  // added to the enlarged input while they are in cache, and, when the caller's picture can take
  // them as they are, stored there as bytes.
  const int factor = network_.shuffle.factor;
  // A final resize needs the whole enlarged picture, so with one the window is not used and the
  // result comes back as a tensor.
  const bool into_window = window && !network_.final_resize;
  const PaddedActivation last_input = padded_view(activation, pad_of(network_.convolutions[last]));
  Tensor output;
  if (into_window) {
    last_layer(last_input, epilogues[last],
               [&](RowRange rows, const float* values) { store_shuffled_rows(values, rows, input, *window); });
  } else {
    output = pool_.make_tensor({3, in.height * factor, in.width * factor}, ElementType::f32);
    last_layer(last_input, epilogues[last], [&](RowRange rows, const float* values) {
      pixel_shuffle_add_rows(values, rows.first, rows.count, input, output, network_.shuffle);
    });
  }
  pool_.recycle(activation);
  // The input can be given back only now, because the last layer's stripes read it for the
  // residual add.
  pool_.recycle(input);
  if (network_.final_resize) {
    const StageTimer timer(time_split_, Stage::shuffle, omp_get_max_threads());
    Tensor final = pool_.make_tensor(resized(output.shape(), *network_.final_resize), ElementType::f32);
    resize_bicubic(output, final);
    pool_.recycle(output);
    output = std::move(final);
  }
  // The layer loop stops before the last convolution, so completion is reported here, after the
  // shuffle and any resize.
  if (progress) progress(1.0);
  return output;  // empty when the result went into the window
}

// Copies the unpadded input into a bordered activation and then follows the same path as run().
// The epilogue is built afresh instead of taken from the cache, as the caller's requantization may
// differ from the network's. The result is allocated outside the pool and belongs to the caller.
Tensor QuantizedSession::convolve(size_t layer, const Tensor& input, const Requantization* requantization) {
  const Shape in = input.shape();
  const QuantizedConvolution& convolution = network_.convolutions[layer];
  prepare(in.width);
  Tensor padded = make_activation(layer, in);
  const PaddedActivation view = padded_view(padded, pad_of(convolution));
  const size_t row_bytes = static_cast<size_t>(in.width) * in.channels;
  for (int y = 0; y < in.height; ++y) std::copy_n(input.u8() + y * row_bytes, row_bytes, view.row(y));
  const ConvolutionEpilogue epilogue(convolution, requantization, in.height, in.width);
  const Shape out{convolution.output_channels, in.height, in.width};
  Tensor result(out, requantization ? ElementType::u8 : ElementType::f32);
  if (requantization) {
    // The result tensor has no border, so it is described as an activation with a padding of 0.
    requantize_layer(layer, view, epilogue, PaddedActivation{result.u8(), out.height, out.width, out.channels, 0});
  } else {
    const auto ranges = pieces(layer, in.height);
    const size_t row_values = static_cast<size_t>(in.width) * out.channels;
    const LayerRows& rows = *layers_[layer];
    spread(ranges.size(), workspaces_, [&](size_t i, RowWorkspace& workspace) {
      // Pieces write straight into the result, each from its own first row, so their outputs do
      // not overlap.
      rows.run(workspace, view, ranges[i], epilogue, result.f32() + ranges[i].first * row_values);
    });
  }
  pool_.recycle(padded);
  return result;
}

// Reports the variant for a full piece, or for the whole tile where it is shorter than one.
// prepare() must come first, as only prepared shapes have a name.
std::vector<std::string> QuantizedSession::implementations(int height, int width) {
  prepare(width);
  std::vector<std::string> names;
  for (size_t layer = 0; layer < layers_.size(); ++layer)
    names.push_back(layers_[layer]->implementation(width, std::min(height, layers_[layer]->rows_per_piece())));
  return names;
}

// Estimates the largest sum of buffers alive together, per input pixel. The float picture takes 12
// bytes and u8 channels one each, so a layer from 64 to 64 channels needs 12 + 64 + 64 = 140. With
// a factor of 4 the enlarged result takes 3 x 16 x 4 = 192, and a last layer reading 64 channels
// needs 268.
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
    // During the resize the enlarged picture and its resized copy exist together, while the input
    // and activations are already recycled. With 192 bytes and a scale of 0.5 both ways, that is
    // 192 x 1.25 = 240.
    peak = std::max(peak, output * (1.0 + scale));
  }
  return peak;
}

}  // namespace kestrova::upscaler
