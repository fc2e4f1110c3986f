/*
 * Runs a tile through the quantized convolutions by cutting rows into pieces that threads work on
 * at once, each thread with a workspace of its own. For a picture, the epilogues and every stripe
 * height are made ready first, then the input is quantized, and rounds of bands pass u8 rows from
 * one layer to the next through row windows until the last layer's real values are shuffled out.
 * Calibration instead drives a single layer over a whole input. Layers, epilogues, workspaces and
 * windows persist between calls, so a later tile of the same size reuses them.
 */
#include "int8/quantized_session.h"

#include <omp.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "float/tensor_ops.h"
#include "int8/band_schedule.h"
#include "int8/picture_quantizer.h"
#include "int8/piece_schedule.h"

namespace kestrova::upscaler {
namespace {

// Fractions are cut off, not rounded: 5 rows at a scale of 0.5 give 2.
Shape resized(Shape shape, const InterpLayer& interp) {
  return {shape.channels, static_cast<int>(static_cast<float>(shape.height) * interp.scale_y),
          static_cast<int>(static_cast<float>(shape.width) * interp.scale_x)};
}

// The rows and columns of border that a kernel centred on an edge pixel reaches: 1 for a 3x3
// kernel, 2 for 5x5.
int pad_of(const QuantizedConvolution& convolution) { return convolution.kernel_size / 2; }

// Runs `work(i, workspace)` for every i below `count` over the OpenMP team, pieces to whichever
// core is free (the cores are shared with the threads that decode and encode pictures), and
// rethrows the first failure on the calling thread.
template <typename Work>
void spread(size_t count, std::vector<RowWorkspace>& workspaces, const Work& work) {
  std::string failure;
#pragma omp parallel for schedule(dynamic, 1)
  for (size_t i = 0; i < count; ++i) {
    // Threads share no workspace as long as there are at least as many as the team has threads,
    // which prepare() sees to; the remainder only keeps the index in range.
    RowWorkspace& workspace = workspaces[static_cast<size_t>(omp_get_thread_num()) % workspaces.size()];
    // An exception must not leave an OpenMP parallel region, or the program ends, so it is caught
    // here and only its text carried out.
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

// The network and the pool are held by reference and must outlive the session.
QuantizedSession::QuantizedSession(const QuantizedNetwork& network, BufferPool& pool, Int8Kernels kernels,
                                   int band_rows)
    : network_(network), pool_(pool), kernels_(kernels), band_rows_(band_rows), engine_(dnnl::engine::kind::cpu, 0) {
  // Progress weights: with convolutions of 3 to 64, 64 to 64 and 64 to 12 channels the products
  // are 192, 4096 and 768, so the middle one counts for 4096 / 5056, about 0.81. The shares add up
  // to 1.
  double total = 0;
  for (const auto& conv : network.convolutions) {
    layers_.push_back(make_layer_rows(conv, engine_, kernels_));
    total += static_cast<double>(conv.input_channels) * conv.output_channels;
  }
  for (const auto& conv : network.convolutions)
    work_share_.push_back(static_cast<double>(conv.input_channels) * conv.output_channels / total);
}

// The new layer has no prepared stripes until the next prepare(), which run() and convolve() call
// themselves. Epilogues of every tile size are dropped, since they were built from the network's
// earlier data.
void QuantizedSession::reload(size_t layer) {
  layers_[layer] = make_layer_rows(network_.convolutions[layer], engine_, kernels_);
  epilogues_.clear();
}

const QuantizedSession::Epilogues& QuantizedSession::epilogues_for(int height, int width) {
  const auto key = std::make_pair(height, width);
  auto found = epilogues_.find(key);
  if (found != epilogues_.end()) return found->second;
  Epilogues epilogues;
  const size_t count = network_.convolutions.size();
  // The last convolution has no activation after it; its null requantization makes the epilogue
  // give real values instead of u8.
  for (size_t i = 0; i < count; ++i)
    epilogues.emplace_back(network_.convolutions[i], i + 1 < count ? &network_.activations[i] : nullptr, height, width);
  // A std::map keeps its elements in place when others are added, so the reference stays valid
  // until reload() clears the map.
  return epilogues_.emplace(key, std::move(epilogues)).first->second;
}

// The last piece takes what is left: rows 16 to 25 in pieces of 4 become 16-19, 20-23 and 24-25.
std::vector<RowRange> QuantizedSession::pieces(size_t layer, RowRange band) const {
  const int rows = layers_[layer]->rows_per_piece();
  std::vector<RowRange> ranges;
  const int end = band.first + band.count;
  for (int first = band.first; first < end; first += rows) ranges.push_back({first, std::min(rows, end - first)});
  return ranges;
}

int QuantizedSession::band_rows() const {
  if (band_rows_ > 0) return band_rows_;
  // At least two pieces for every thread in each band of a layer.
  int rows = 1;
  for (const auto& layer : layers_) rows = std::max(rows, layer->rows_per_piece());
  // For example, pieces of 4 rows on 8 threads give bands of 64 rows; on one thread the 8 rows are
  // raised to kBandRows, 16.
  return std::max(kBandRows, rows * 2 * std::max(1, omp_get_max_threads()));
}

// Must finish before any parallel work at this width, because preparing a primitive is not
// thread-safe. Buffers only grow, so switching between tile widths does not allocate them again
// each time.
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
  // Sized for kStripeRows rows, so no layer may use taller pieces than that.
  const size_t real_bytes = static_cast<size_t>(kStripeRows) * width * largest_output * sizeof(float);
  const auto threads = static_cast<size_t>(std::max(1, omp_get_max_threads()));
  workspaces_.resize(threads);
  real_rows_.resize(threads);
  for (size_t t = 0; t < threads; ++t) {
    RowWorkspace& workspace = workspaces_[t];
    if (!workspace.stream) workspace.stream = dnnl::stream(engine_);
    if (workspace.scratchpad.capacity() < scratchpad) workspace.scratchpad = AlignedBuffer(scratchpad);
    if (workspace.sums.capacity() < sums) workspace.sums = AlignedBuffer(sums);
    if (real_rows_[t].capacity() < real_bytes) real_rows_[t] = AlignedBuffer(real_bytes);
    // Set on every call, so that a change through record_times() reaches the workers at the next
    // tile.
    workspace.time_split = time_split_;
  }
}

// The pad is that of the convolution that reads the activation, not of the one that writes it.
// Callers fill only the picture's own rows and columns, so the border is cleared here.
Tensor QuantizedSession::make_activation(size_t reader, Shape shape) {
  const int pad = pad_of(network_.convolutions[reader]);
  Tensor tensor = pool_.make_tensor(shape, ElementType::u8, PaddedActivation::byte_size(shape, pad));
  padded_view(tensor, pad).clear_border();
  return tensor;
}

void QuantizedSession::requantize_layer(size_t layer, const PaddedActivation& input,
                                        const ConvolutionEpilogue& epilogue, const PaddedActivation& output) {
  const auto ranges = pieces(layer, {0, input.height});
  const LayerRows& rows = *layers_[layer];
  spread(ranges.size(), workspaces_,
         [&](size_t i, RowWorkspace& workspace) { rows.run(workspace, input, ranges[i], epilogue, output); });
}

// Called by several threads at once, for different rows. `result` starts at rows.first, while
// `input` is the whole tile, hence the two ways of indexing.
void QuantizedSession::store_shuffled_rows(const float* result, RowRange rows, const Tensor& input,
                                           const PictureWindow& window) const {
  const Shape in = input.shape();
  const int factor = network_.shuffle.factor;
  const size_t row_values = static_cast<size_t>(in.width) * network_.convolutions.back().output_channels;
  std::vector<float> shuffled(static_cast<size_t>(in.width) * factor * 3);
  for (int y = rows.first; y < rows.first + rows.count; ++y) {
    for (int dy = 0; dy < factor; ++dy) {
      // With a factor of 2, input row 5 makes output rows 10 and 11.
      const int row = y * factor + dy;
      // Rows outside the window are skipped before the shuffle, so they cost nothing.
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
  Tensor picture = make_activation(0, in);
  {
    const StageTimer timer(time_split_, Stage::shuffle, omp_get_max_threads());
    const PaddedActivation quantized = padded_view(picture, pad_of(network_.convolutions.front()));
    const size_t row_values = static_cast<size_t>(in.width) * 3;
#pragma omp parallel for
    for (int y = 0; y < in.height; ++y)
      quantize_values(input.f32() + y * row_values, quantized.row(y), row_values, network_.convolutions.front().input);
  }

  // The last convolution's stripes go straight into the picture: shuffled into pixel blocks and
  // added to the enlarged input while they are in cache, and, when the caller's picture can take
  // them as they are, stored there as bytes.
  const int factor = network_.shuffle.factor;
  // A final resize needs the whole enlarged picture, so with one the window is ignored and a
  // tensor is returned.
  const bool into_window = window && !network_.final_resize;
  Tensor output;
  if (!into_window) output = pool_.make_tensor({3, in.height * factor, in.width * factor}, ElementType::f32);
  const auto finish = [&](RowRange rows, const float* values) {
    if (into_window)
      store_shuffled_rows(values, rows, input, *window);
    else
      pixel_shuffle_add_rows(values, rows.first, rows.count, input, output, network_.shuffle);
  };

  run_bands(padded_view(picture, pad_of(network_.convolutions.front())), epilogues, finish, progress);
  pool_.recycle(picture);
  // `input` can go back to the pool only now: finish() adds it to the last convolution's rows in
  // every band.
  pool_.recycle(input);
  if (network_.final_resize) {
    const StageTimer timer(time_split_, Stage::shuffle, omp_get_max_threads());
    Tensor final = pool_.make_tensor(resized(output.shape(), *network_.final_resize), ElementType::f32);
    resize_bicubic(output, final);
    pool_.recycle(output);
    output = std::move(final);
  }
  if (progress) progress(1.0);
  return output;  // empty when the result went into the window
}

template <typename Finish>
void QuantizedSession::run_bands(const PaddedActivation& picture, const Epilogues& epilogues, const Finish& finish,
                                 const LayerProgress& progress) {
  const size_t last = network_.convolutions.size() - 1;
  std::vector<int> pads;
  for (const auto& convolution : network_.convolutions) pads.push_back(pad_of(convolution));
  const int band = band_rows();
  windows_.resize(last);
  // Window i holds the output of convolution i, but its border and height follow the kernel of
  // convolution i + 1, which reads it.
  for (size_t i = 0; i < last; ++i)
    windows_[i].reset(picture.height, picture.width, network_.convolutions[i].output_channels, pads[i + 1],
                      window_rows(band, pads[i + 1]));
  const auto compute = [&](const Piece& piece, RowWorkspace& workspace) {
    const size_t i = piece.layer;
    const PaddedActivation input = i == 0 ? picture : windows_[i - 1].view();
    if (i < last) {
      layers_[i]->run(workspace, input, piece.rows, epilogues[i], windows_[i].view());
      return;
    }
    // The workspace's position in workspaces_ is the thread's index, so it also finds that
    // thread's buffer; run_pieces must therefore pass elements of this very vector.
    float* values = reinterpret_cast<float*>(real_rows_[static_cast<size_t>(&workspace - workspaces_.data())].data());
    layers_[last]->run(workspace, input, piece.rows, epilogues[last], values);
    const StageTimer timer(time_split_, Stage::shuffle);
    finish(piece.rows, values);
  };
  double done = 0;
  for (const BandRound& round : band_schedule(picture.height, pads, band)) {
    std::vector<Piece> round_pieces;
    for (const BandStep& step : round) {
      // Windows change only between parallel sections: room is made before any piece of the round
      // runs, and rows are reported as written once all have finished.
      if (step.layer < last) windows_[step.layer].make_room(step.first_needed, step.rows.first + step.rows.count);
      for (const RowRange& rows : pieces(step.layer, step.rows)) round_pieces.push_back({step.layer, rows});
    }
    run_pieces(round_pieces, pads, workspaces_, compute);
    for (const BandStep& step : round) {
      if (step.layer < last) windows_[step.layer].written(step.rows.first + step.rows.count);
      // A layer with a share of 0.81 that finishes 64 of 256 rows adds about 0.20.
      done += work_share_[step.layer] * step.rows.count / picture.height;
    }
    if (progress) progress(done);
  }
}

Tensor QuantizedSession::convolve(size_t layer, const Tensor& input, ClippedValues* input_clipped,
                                  const Requantization* requantization, ClippedValues* output_clipped) {
  const Shape in = input.shape();
  const QuantizedConvolution& convolution = network_.convolutions[layer];
  prepare(in.width);
  Tensor padded = make_activation(layer, in);
  PaddedActivation view = padded_view(padded, pad_of(convolution));
  view.clipped = input_clipped;
  const size_t row_bytes = static_cast<size_t>(in.width) * in.channels;
  // Copied row by row because the padded view has a border between rows that the input lacks.
  for (int y = 0; y < in.height; ++y) std::copy_n(input.u8() + y * row_bytes, row_bytes, view.row(y));
  // Built for this call and not taken from epilogues_, as the caller chooses the requantization
  // and may change the layer's data between calls.
  const ConvolutionEpilogue epilogue(convolution, requantization, in.height, in.width);
  const Shape out{convolution.output_channels, in.height, in.width};
  Tensor result(out, requantization ? ElementType::u8 : ElementType::f32);
  if (requantization) {
    if (output_clipped) output_clipped->reset(out.height);
    requantize_layer(layer, view, epilogue,
                     PaddedActivation{result.u8(), out.height, out.width, out.channels, 0, 0, output_clipped});
  } else {
    const auto ranges = pieces(layer, {0, in.height});
    const size_t row_values = static_cast<size_t>(in.width) * out.channels;
    const LayerRows& rows = *layers_[layer];
    spread(ranges.size(), workspaces_, [&](size_t i, RowWorkspace& workspace) {
      // Each piece writes from its own first row on, so the threads never touch the same values.
      rows.run(workspace, view, ranges[i], epilogue, result.f32() + ranges[i].first * row_values);
    });
  }
  pool_.recycle(padded);
  return result;
}

std::vector<std::string> QuantizedSession::implementations(int height, int width) {
  prepare(width);
  std::vector<std::string> names;
  // A tile lower than one piece runs as a shorter stripe, so that height is the one asked for.
  for (size_t layer = 0; layer < layers_.size(); ++layer)
    names.push_back(layers_[layer]->implementation(width, std::min(height, layers_[layer]->rows_per_piece())));
  return names;
}

// Example: 64 to 64 channels take 12 + 128 = 140 bytes; a last layer with 64 inputs and a factor
// of 4 takes 12 + 64 + 192 = 268, which is the peak.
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
    // The input and the quantized picture are recycled before the resize, so only its source and
    // result count: 192 x 1.25 = 240 bytes for that factor of 4 halved both ways.
    peak = std::max(peak, output * (1.0 + scale));
  }
  return peak;
}

}  // namespace kestrova::upscaler
