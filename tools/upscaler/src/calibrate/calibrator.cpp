/*
 * Chooses what an int8 run of a compact network needs: equalization factors, input quantizers,
 * weight rounding and bias corrections. Two paths go through the layers side by side, starting
 * from the same pictures: a float path that gives the target sums and the value ranges, and an
 * int8 path that runs through a QuantizedSession. Layers are settled strictly in order, because a
 * layer's int8 inputs are the outputs of the layers already quantized and corrected before it.
 * Both sets of inputs are overwritten as the loop advances, so memory holds one layer's
 * activations per picture and path.
 */
#include "calibrate/calibrator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calibrate/weight_rounding.h"
#include "float/convolution_kernel.h"
#include "int8/picture_quantizer.h"
#include "int8/quantized_session.h"
#include "int8/subtractive_dither.h"

namespace kestrova::upscaler {
namespace {

constexpr double kEqualizationPower = 0.75;
constexpr int kHistogramBins = 65536;
constexpr int kMomentPixelStep = 4;  // every 4th pixel of every picture feeds the input moments
constexpr InputQuantizer kPictureQuantizer{1.0f / 255.0f, 0};

// Keeps the order of the interleaved bytes, so a pixel's three values stay side by side; byte 51
// becomes 0.2. The byte count must equal 3 x height x width.
Tensor picture_tensor(const Image& image) {
  Tensor tensor({3, image.height, image.width}, ElementType::f32);
  for (size_t i = 0; i < image.rgb.size(); ++i) tensor.f32()[i] = static_cast<float>(image.rgb[i]) / 255.0f;
  return tensor;
}

// With channels interleaved, i % channels is the value's channel. A single slope serves all
// channels; zero and positive values stay as they are.
void apply_prelu(Tensor& tensor, const PReLULayer& layer) {
  const int channels = tensor.shape().channels;
  float* values = tensor.f32();
  for (size_t i = 0; i < tensor.element_count(); ++i) {
    const float slope = layer.slopes.size() == 1 ? layer.slopes.front() : layer.slopes[i % channels];
    if (values[i] < 0) values[i] *= slope;
  }
}

// A float run of one convolution over a whole tensor.
class FloatConvolution {
 public:
  explicit FloatConvolution(const ConvolutionLayer& layer) : kernel_(layer, Precision::fp32, engine_) {}
  Tensor operator()(const Tensor& input, const ConvolutionLayer& layer) {
    Tensor output({layer.output_channels, input.shape().height, input.shape().width}, ElementType::f32);
    kernel_.run(stream_, input, output, pool_);
    return output;
  }

 private:
  // Members are built in the order declared: the stream and the kernel both use the engine, so it
  // has to come first.
  dnnl::engine engine_{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream_{engine_};
  BufferPool pool_;
  ConvolutionKernel kernel_;
};

// Adds to what sums already holds, so one vector can gather several pictures. Its size is taken as
// the channel count and must match the tensor's.
void add_channel_sums(const Tensor& tensor, std::vector<double>& sums) {
  const size_t channels = sums.size();
  for (size_t i = 0; i < tensor.element_count(); ++i) sums[i % channels] += tensor.f32()[i];
}

// Per convolution but the last, per output channel: the largest magnitude before or after PReLU.
std::vector<std::vector<float>> channel_magnitudes(const CompactNetwork& network, const std::vector<Tensor>& pictures) {
  // The last convolution has no activation after it and gets no factors. The network must have at
  // least one convolution, or this subtraction wraps around.
  const size_t last = network.convolutions.size() - 1;
  std::vector<std::vector<float>> largest(last);
  std::vector<std::unique_ptr<FloatConvolution>> convolutions;
  for (size_t i = 0; i < last; ++i) {
    largest[i].assign(network.convolution(i).output_channels, 0.0f);
    convolutions.push_back(std::make_unique<FloatConvolution>(network.convolution(i)));
  }
  for (const Tensor& picture : pictures) {
    const Tensor* input = &picture;
    Tensor activation;
    for (size_t i = 0; i < last; ++i) {
      Tensor output = (*convolutions[i])(*input, network.convolution(i));
      const size_t channels = largest[i].size();
      // Measured on both sides of PReLU because either can be larger: with slope 0.1, -8 becomes
      // -0.8 and the 8 counts; with a slope of 2 the later value would.
      for (size_t k = 0; k < output.element_count(); ++k)
        largest[i][k % channels] = std::max(largest[i][k % channels], std::fabs(output.f32()[k]));
      apply_prelu(output, network.activation(i));
      for (size_t k = 0; k < output.element_count(); ++k)
        largest[i][k % channels] = std::max(largest[i][k % channels], std::fabs(output.f32()[k]));
      activation = std::move(output);
      input = &activation;
    }
  }
  return largest;
}

// A channel's share of the layer's largest magnitude, raised to the power: a sixteenth gives
// 0.125, the largest gives 1. Shares below a thousandth are lifted to it, so a silent channel
// still gets a positive factor, about 0.0056.
std::vector<float> equalization_factors(const std::vector<float>& magnitudes) {
  const float largest = std::max(*std::max_element(magnitudes.begin(), magnitudes.end()), 1e-12f);
  std::vector<float> factors;
  for (float magnitude : magnitudes)
    factors.push_back(static_cast<float>(std::pow(std::max(magnitude, largest * 1e-3f) / largest, kEqualizationPower)));
  return factors;
}

// The quantizer with the finest step whose range covers [low, high] (low <= 0 <= high): the zero
// point a whole level, so that rounding it does not push either end inside.
InputQuantizer quantizer_covering(float low, float high) {
  InputQuantizer best{std::max(high - low, 1e-8f) / 255.0f * 2.0f, 0};
  // Zero point z leaves z levels below zero and 255 - z above, and the scale must be wide enough
  // for both sides. For -1 to 1, 127 and 128 both need 1/127, and the strict comparison keeps 127.
  // Stopping at 254 avoids a division by zero.
  for (int zero_point = 0; zero_point < 255; ++zero_point) {
    const float above = high / static_cast<float>(255 - zero_point);
    const float below = zero_point > 0 ? -low / static_cast<float>(zero_point) : (low < 0 ? INFINITY : 0.0f);
    const float scale = std::max({above, below, 1e-8f});
    if (scale < best.scale) best = {scale, zero_point};
  }
  return best;
}

// Target less actual, so adding the result to the bias moves the int8 mean onto the float one:
// sums of 50 and 30 over 1000 pixels give 0.02.
std::vector<float> mean_differences(const std::vector<double>& target, const std::vector<double>& actual,
                                    double pixels) {
  std::vector<float> differences;
  for (size_t c = 0; c < target.size(); ++c)
    differences.push_back(static_cast<float>((target[c] - actual[c]) / pixels));
  return differences;
}

// An int8 layer of the int8 path, fed by its own previous layers: its weights round as its inputs
// favour, and its mean error becomes the bias correction, which the session's layer then has.
void calibrate_layer(ConvolutionLayer& layer, size_t index, const std::vector<Tensor>& inputs,
                     std::vector<ClippedValues>& clipped, const std::vector<double>& float_sums, double pixels,
                     LayerCalibration& calibrated, QuantizedNetwork& quantized, QuantizedSession& session,
                     BufferPool& pool) {
  // The picture, the first layer's input, is not dithered.
  const bool dithered = index > 0;
  const std::vector<float> dither = dithered ? dither_pattern(layer.input_channels, index) : std::vector<float>{};
  InputMoments moments(layer.input_channels, layer.kernel_size);
  // The offset passed runs 0, 1, 2, 3, 0 and so on over the pictures, so they do not all use the
  // same one.
  for (size_t p = 0; p < inputs.size(); ++p)
    moments.add(inputs[p], calibrated.input, kMomentPixelStep, static_cast<int>(p % kMomentPixelStep), dither);
  calibrated.weight_rounding = choose_weight_rounding(layer, moments);
  const auto requantize = [&] {
    quantized.convolutions[index] = quantize_convolution(layer, calibrated.input, calibrated.weight_rounding);
    add_input_offsets(quantized.convolutions[index], index);
    session.reload(index);
  };
  // The session must hold the chosen rounding before the sums are taken, since the correction is
  // meant to cancel the error of exactly these weights.
  requantize();
  std::vector<double> sums(float_sums.size(), 0.0);
  for (size_t p = 0; p < inputs.size(); ++p) {
    Tensor output = session.convolve(index, inputs[p], &clipped[p]);
    add_channel_sums(output, sums);
    pool.recycle(output);
  }
  calibrated.bias_correction = mean_differences(float_sums, sums, pixels);
  // Changes the caller's layer. Quantizing again with the same rounding then carries the new bias
  // into the session, which later makes the next layer's inputs.
  for (size_t c = 0; c < sums.size(); ++c) layer.bias[c] += calibrated.bias_correction[c];
  requantize();
}

}  // namespace

// Starting both ends at 0 keeps zero inside the range even if all values have one sign. A first
// pass finds the range and a second fills a histogram over it.
InputQuantizer best_quantizer(const std::vector<const Tensor*>& values, double clipped_share) {
  float minimum = 0, maximum = 0;
  double count = 0;
  for (const Tensor* tensor : values) {
    const auto [low, high] = std::minmax_element(tensor->f32(), tensor->f32() + tensor->element_count());
    minimum = std::min(minimum, *low);
    maximum = std::max(maximum, *high);
    count += static_cast<double>(tensor->element_count());
  }
  const float bin_width = std::max(maximum - minimum, 1e-8f) / kHistogramBins;
  std::vector<double> histogram(kHistogramBins, 0.0);
  for (const Tensor* tensor : values) {
    for (size_t i = 0; i < tensor->element_count(); ++i) {
      const auto bin = static_cast<size_t>((tensor->f32()[i] - minimum) / bin_width);
      // The maximum itself falls at or near index 65536, one past the end, and is counted in the
      // last bin.
      histogram[std::min(bin, histogram.size() - 1)] += 1;
    }
  }
  // The narrowest range of bins that leaves at most the clipped share outside.
  const double budget = clipped_share * count;
  std::vector<double> prefix(histogram.size() + 1, 0.0);  // values in the bins before each
  for (size_t bin = 0; bin < histogram.size(); ++bin) prefix[bin + 1] = prefix[bin] + histogram[bin];
  size_t best_first = 0, best_end = histogram.size(), end = 0;
  // A sliding window: as first rises, needed can only grow, so end never moves back and the search
  // stays linear. With 1000 values and a share of 0.01 the budget is 10; if 4 lie below first, the
  // window must reach value 994, leaving at most 6 above.
  for (size_t first = 0; first < histogram.size() && prefix[first] <= budget; ++first) {
    const double needed = prefix[first] + count - budget;  // values below the range's end
    end = std::max(end, first + 1);
    while (end < histogram.size() && prefix[end] < needed) ++end;
    if (end - first < best_end - best_first) {
      best_first = first;
      best_end = end;
    }
  }
  // The window may lie wholly on one side of zero, but quantizer_covering needs low <= 0 <= high;
  // a window from 0.5 to 3 becomes 0 to 3.
  const float low = std::min(0.0f, minimum + static_cast<float>(best_first) * bin_width);
  const float high = std::max(0.0f, minimum + static_cast<float>(best_end) * bin_width);
  return quantizer_covering(low, high);
}

Result<Int8Calibration> calibrate_int8(const CompactNetwork& network, const std::vector<NamedPicture>& pictures,
                                       const std::function<void(const std::string&)>& report, double clipped_share) {
  if (pictures.empty()) return make_error("no pictures to calibrate with");
  const size_t count = network.convolutions.size();
  std::vector<Tensor> float_inputs;
  std::vector<Tensor> quantized_inputs;                 // the int8 path's
  std::vector<ClippedValues> clipped(pictures.size());  // and their values beyond u8 (the picture has none)
  Int8Calibration calibration;
  calibration.clipped_share = clipped_share;
  for (const NamedPicture& picture : pictures) {
    calibration.pictures.push_back(picture.name);
    float_inputs.push_back(picture_tensor(picture.image));
    Tensor quantized(float_inputs.back().shape(), ElementType::u8);
    quantize_values(float_inputs.back().f32(), quantized.u8(), quantized.element_count(), kPictureQuantizer);
    quantized_inputs.push_back(std::move(quantized));
  }

  // Must run before the layer loop, which replaces float_inputs with later activations.
  const auto magnitudes = channel_magnitudes(network, float_inputs);
  calibration.layers.resize(count);
  for (size_t i = 0; i < count; ++i) {
    calibration.layers[i].name = network.convolutions[i]->name;
    calibration.layers[i].bias_correction.assign(network.convolution(i).output_channels, 0.0f);
    if (i + 1 < count) calibration.layers[i].output_equalization = equalization_factors(magnitudes[i]);
  }
  calibration.layers[0].input = kPictureQuantizer;
  // Reads the factors, so they have to be in the calibration by now. The bias corrections are
  // still zero.
  std::vector<ConvolutionLayer> layers = equalized_convolutions(network, calibration, false);

  // The picture's quantizer only fills the places here: calibrate_layer replaces a layer's entry
  // and reloads it before the session convolves with it.
  QuantizedNetwork quantized;
  for (const ConvolutionLayer& layer : layers)
    quantized.convolutions.push_back(quantize_convolution(layer, kPictureQuantizer));
  BufferPool pool;
  QuantizedSession session(quantized, pool);
  double pixels = 0;
  for (const Tensor& input : float_inputs) pixels += static_cast<double>(input.pixel_count());

  for (size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const int channels = layers[i].output_channels;
    // The float path: the target, and the values the next quantizer must cover.
    std::vector<double> float_sums(channels, 0.0);
    // Runs before calibrate_layer changes this layer's bias, so the target sums are free of the
    // correction.
    FloatConvolution float_convolution(layers[i]);
    std::vector<const Tensor*> next_inputs;
    for (Tensor& input : float_inputs) {
      Tensor output = float_convolution(input, layers[i]);
      add_channel_sums(output, float_sums);
      // The network's own slopes still fit equalized layers, as a positive factor passes through
      // PReLU: with slope 0.2 and factor 0.5, -4 gives -0.4 whichever is applied first.
      if (!last) apply_prelu(output, network.activation(i));
      input = std::move(output);
      // These pointers stay valid because float_inputs is not resized in the loop.
      next_inputs.push_back(&input);
    }
    const InputQuantizer next = last ? InputQuantizer{} : best_quantizer(next_inputs, clipped_share);
    const InputQuantizer input_quantizer = calibration.layers[i].input;
    calibrate_layer(layers[i], i, quantized_inputs, clipped, float_sums, pixels, calibration.layers[i], quantized,
                    session, pool);
    const std::vector<float>& corrections = calibration.layers[i].bias_correction;
    const float largest_correction = std::fabs(*std::max_element(
        corrections.begin(), corrections.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    if (!last) {
      // The next turn of the loop reads this as its layer's input quantizer, so it must be set by
      // then.
      calibration.layers[i + 1].input = next;
      // The next input as the runner makes it, straight from the sums.
      const Requantization requantization = make_requantization(network.activation(i), channels, next, i + 1);
      for (size_t p = 0; p < quantized_inputs.size(); ++p) {
        ClippedValues next_clipped;
        // Convolves a second time, now with the corrected bias. The new clipped values go to a
        // separate object because the call is also given the current ones, which belong to this
        // layer's input.
        quantized_inputs[p] = session.convolve(i, quantized_inputs[p], &clipped[p], &requantization, &next_clipped);
        clipped[p] = std::move(next_clipped);
      }
    }
    if (report) {
      char line[256];
      // A very long layer name is cut to fit the buffer.
      std::snprintf(line, sizeof line, "%s: input scale %.6g, zero point %d; largest bias correction %.3g",
                    calibration.layers[i].name.c_str(), static_cast<double>(input_quantizer.scale),
                    input_quantizer.zero_point, static_cast<double>(largest_correction));
      report(line);
    }
  }
  return calibration;
}

}  // namespace kestrova::upscaler
