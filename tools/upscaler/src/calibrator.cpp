/*
 * Fits an int8 version of a network to its float results, one convolution after another.
 * calibrate_int8 keeps two sets of tensors, float and u8, and replaces both with the current
 * layer's activations at the end of its step, so that the next step finds its inputs there. Within
 * a step the float run comes first and gives the target sums and the next quantizer; the int8
 * layer is then built, measured, corrected through its bias and built again. Each rebuild is
 * followed by session.reload, and only then is the layer run.
 */
#include "calibrator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convolution_kernel.h"
#include "quantized_session.h"
#include "requantize_kernel.h"
#include "weight_rounding.h"

namespace kestrova::upscaler {
namespace {

constexpr double kEqualizationPower = 0.75;
constexpr int kHistogramBins = 4096;
constexpr int kMomentPixelStep = 4;  // every 4th pixel of every picture feeds the input moments
// Matches the division by 255 in picture_tensor: code 200 stands for 200 / 255.
constexpr InputQuantizer kPictureQuantizer{1.0f / 255.0f, 0};

// Expects interleaved samples, three per pixel, in the same channels-last order as the tensor; the
// loop length comes from image.rgb, which must not exceed the tensor.
Tensor picture_tensor(const Image& image) {
  Tensor tensor({3, image.height, image.width}, ElementType::f32);
  for (size_t i = 0; i < image.rgb.size(); ++i) tensor.f32()[i] = static_cast<float>(image.rgb[i]) / 255.0f;
  return tensor;
}

// Changes the tensor in place. The slopes are either one for all channels or one per channel,
// picked by i % channels.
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
  // The weights were fixed at construction; `layer` is passed again for its output channel count
  // and must be the same layer.
  Tensor operator()(const Tensor& input, const ConvolutionLayer& layer) {
    Tensor output({layer.output_channels, input.shape().height, input.shape().width}, ElementType::f32);
    kernel_.run(stream_, input, output, pool_);
    return output;
  }

 private:
  // Must be declared before stream_ and kernel_, which are constructed from it.
  dnnl::engine engine_{dnnl::engine::kind::cpu, 0};
  dnnl::stream stream_{engine_};
  BufferPool pool_;
  ConvolutionKernel kernel_;
};

// Adds to what `sums` already holds, so one vector can gather several pictures. Its length must be
// the tensor's channel count.
void add_channel_sums(const Tensor& tensor, std::vector<double>& sums) {
  const size_t channels = sums.size();
  for (size_t i = 0; i < tensor.element_count(); ++i) sums[i % channels] += tensor.f32()[i];
}

// Per convolution but the last, per output channel: the largest magnitude before or after PReLU.
std::vector<std::vector<float>> channel_magnitudes(const CompactNetwork& network, const std::vector<Tensor>& pictures) {
  // The last convolution has no PReLU and no following convolution to equalize for, so it is left
  // out. The network must have at least one convolution.
  const size_t last = network.convolutions.size() - 1;
  std::vector<std::vector<float>> largest(last);
  std::vector<std::unique_ptr<FloatConvolution>> convolutions;
  for (size_t i = 0; i < last; ++i) {
    largest[i].assign(network.convolution(i).output_channels, 0.0f);
    convolutions.push_back(std::make_unique<FloatConvolution>(network.convolution(i)));
  }
  for (const Tensor& picture : pictures) {
    // Points to the picture for the first convolution and to `activation` afterwards, which
    // therefore outlives the inner loop.
    const Tensor* input = &picture;
    Tensor activation;
    for (size_t i = 0; i < last; ++i) {
      Tensor output = (*convolutions[i])(*input, network.convolution(i));
      const size_t channels = largest[i].size();
      for (size_t k = 0; k < output.element_count(); ++k)
        largest[i][k % channels] = std::max(largest[i][k % channels], std::fabs(output.f32()[k]));
      apply_prelu(output, network.activation(i));
      // A second look is needed because a slope above 1 can make a negative value larger than it
      // was before PReLU.
      for (size_t k = 0; k < output.element_count(); ++k)
        largest[i][k % channels] = std::max(largest[i][k % channels], std::fabs(output.f32()[k]));
      activation = std::move(output);
      input = &activation;
    }
  }
  return largest;
}

std::vector<float> equalization_factors(const std::vector<float>& magnitudes) {
  // Needs at least one channel. Magnitudes 81 and 1 give the factors 1 and 1/27. The two floors
  // keep the division defined for all-zero channels and stop a nearly silent channel from getting
  // a vanishing factor.
  const float largest = std::max(*std::max_element(magnitudes.begin(), magnitudes.end()), 1e-12f);
  std::vector<float> factors;
  for (float magnitude : magnitudes)
    factors.push_back(static_cast<float>(std::pow(std::max(magnitude, largest * 1e-3f) / largest, kEqualizationPower)));
  return factors;
}

// Expected squared error of quantizing the histogram's values into [low, high] with 256 levels.
double quantization_error(const std::vector<double>& histogram, float minimum, float bin_width, float low, float high) {
  const double step = (static_cast<double>(high) - low) / 255.0;
  double error = 0;
  for (size_t bin = 0; bin < histogram.size(); ++bin) {
    if (histogram[bin] == 0) continue;
    // Each bin is represented by its centre, hence the half.
    const double value = minimum + (static_cast<double>(bin) + 0.5) * bin_width;
    const double clipped = std::clamp(value, static_cast<double>(low), static_cast<double>(high));
    // Narrowing the range shrinks the second term, rounding, for all values and raises the first,
    // clipping, for those outside. With the range 0 to 5.1, a value of 5.4 adds 0.3^2 = 0.09 and
    // about 0.00003 for rounding.
    error += histogram[bin] * ((value - clipped) * (value - clipped) + step * step / 12.0);
  }
  return error;
}

// Maps `low` to code 0 and `high` to 255: the range -1 to 4 gives a scale of 5 / 255 and a zero
// point of 51. The range is expected to contain 0.
InputQuantizer quantizer_for_range(float low, float high) {
  const float scale = std::max(high - low, 1e-8f) / 255.0f;
  const int zero_point = std::clamp(static_cast<int>(std::lround(-low / scale)), 0, 255);
  return {scale, zero_point};
}

}  // namespace

InputQuantizer best_quantizer(const std::vector<const Tensor*>& values) {
  // Zero is part of the range from the start, whatever the values are.
  float minimum = 0, maximum = 0;
  for (const Tensor* tensor : values) {
    // The ends are dereferenced at once, so no tensor may be empty.
    const auto [low, high] = std::minmax_element(tensor->f32(), tensor->f32() + tensor->element_count());
    minimum = std::min(minimum, *low);
    maximum = std::max(maximum, *high);
  }
  const float bin_width = std::max(maximum - minimum, 1e-8f) / kHistogramBins;
  std::vector<double> histogram(kHistogramBins, 0.0);
  for (const Tensor* tensor : values) {
    for (size_t i = 0; i < tensor->element_count(); ++i) {
      // For values from -1 to 3 a bin is 1/1024 wide: 0 goes to bin 1024, and 3 would go to bin
      // 4096, one past the end, hence the limit below.
      const auto bin = static_cast<size_t>((tensor->f32()[i] - minimum) / bin_width);
      histogram[std::min(bin, histogram.size() - 1)] += 1;
    }
  }
  float best_low = minimum, best_high = maximum;
  double best_error = quantization_error(histogram, minimum, bin_width, minimum, maximum);
  // Both ends shrink independently, in steps of 4 %, down to a twentieth of the full range.
  for (double keep_low = 1.0; keep_low > 0.05; keep_low *= 0.96) {
    for (double keep_high = 1.0; keep_high > 0.05; keep_high *= 0.96) {
      // Scaling by a positive factor moves an end towards 0 but not past it, so every candidate
      // still contains 0.
      const auto low = static_cast<float>(minimum * keep_low);
      const auto high = static_cast<float>(maximum * keep_high);
      const double error = quantization_error(histogram, minimum, bin_width, low, high);
      // Strictly smaller, so on a tie the range found first stays, starting with the full one.
      if (error < best_error) {
        best_error = error;
        best_low = low;
        best_high = high;
      }
    }
  }
  return quantizer_for_range(best_low, best_high);
}

Result<Int8Calibration> calibrate_int8(const CompactNetwork& network, const std::vector<NamedPicture>& pictures,
                                       const std::function<void(const std::string&)>& report) {
  // Later steps need pictures: without them the mean errors would be divided by zero pixels.
  if (pictures.empty()) return make_error("no pictures to calibrate with");
  std::vector<Tensor> float_inputs;
  std::vector<Tensor> quantized_inputs;
  Int8Calibration calibration;
  for (const NamedPicture& picture : pictures) {
    calibration.pictures.push_back(picture.name);
    float_inputs.push_back(picture_tensor(picture.image));
    Tensor quantized(float_inputs.back().shape(), ElementType::u8);
    quantize_values(float_inputs.back().f32(), quantized.u8(), quantized.element_count(), kPictureQuantizer);
    quantized_inputs.push_back(std::move(quantized));
  }

  const auto magnitudes = channel_magnitudes(network, float_inputs);
  const size_t count = network.convolutions.size();
  calibration.layers.resize(count);
  for (size_t i = 0; i < count; ++i) {
    calibration.layers[i].name = network.convolutions[i]->name;
    calibration.layers[i].bias_correction.assign(network.convolution(i).output_channels, 0.0f);
    // The last convolution keeps an empty list of factors.
    if (i + 1 < count) calibration.layers[i].output_equalization = equalization_factors(magnitudes[i]);
  }
  // The first layer's quantizer is fixed by the picture format; the others are filled in by the
  // step before them.
  calibration.layers[0].input = kPictureQuantizer;
  // A separate set of layers, so the bias corrections below leave `network` unchanged.
  std::vector<ConvolutionLayer> layers = equalized_convolutions(network, calibration, false);

  QuantizedNetwork quantized;
  // Only a starting state for the session: each entry is quantized anew with its own input
  // quantizer before it is run.
  for (const ConvolutionLayer& layer : layers) quantized.convolutions.push_back(quantize_convolution(layer, kPictureQuantizer));
  BufferPool pool;
  QuantizedSession session(quantized, pool);
  double pixels = 0;
  for (const Tensor& input : float_inputs) pixels += static_cast<double>(input.pixel_count());

  for (size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const int channels = layers[i].output_channels;
    // The float path: the target, and the values the next quantizer must cover.
    std::vector<double> float_sums(channels, 0.0);
    // Takes the bias before this step's correction, so the target does not depend on it.
    FloatConvolution float_convolution(layers[i]);
    std::vector<const Tensor*> next_inputs;
    for (Tensor& input : float_inputs) {
      Tensor output = float_convolution(input, layers[i]);
      add_channel_sums(output, float_sums);
      if (!last) apply_prelu(output, network.activation(i));
      // The activation becomes the next layer's float input; its address is kept for choosing the
      // quantizer.
      input = std::move(output);
      next_inputs.push_back(&input);
    }
    // The range comes from the float activations, so int8 errors so far do not affect it.
    const InputQuantizer next = last ? InputQuantizer{} : best_quantizer(next_inputs);

    // The int8 path, fed by its own previous layers: its weights round as its inputs favour, and
    // its mean error becomes the bias correction.
    const InputQuantizer input_quantizer = calibration.layers[i].input;
    InputMoments moments(layers[i].input_channels, layers[i].kernel_size);
    // Starting at pixel p % 4 spreads the samples: pictures 0 to 3 start at pixels 0 to 3, so
    // equal-sized ones do not repeat the same positions.
    for (size_t p = 0; p < quantized_inputs.size(); ++p)
      moments.add(quantized_inputs[p], input_quantizer, kMomentPixelStep, static_cast<int>(p % kMomentPixelStep));
    calibration.layers[i].weight_rounding = choose_weight_rounding(layers[i], moments);
    const auto& rounding = calibration.layers[i].weight_rounding;
    quantized.convolutions[i] = quantize_convolution(layers[i], input_quantizer, rounding);
    // This first version has the final rounding but the uncorrected bias; the sums below measure
    // its mean error.
    session.reload(i);
    std::vector<double> quantized_sums(channels, 0.0);
    for (const Tensor& input : quantized_inputs) {
      Tensor output = session.convolve(i, input);
      add_channel_sums(output, quantized_sums);
      pool.recycle(output);
    }
    float largest_correction = 0;
    for (int c = 0; c < channels; ++c) {
      // The sums are over all pixels of all pictures, so larger pictures weigh more. The sign is
      // float minus int8, ready to be added to the bias.
      const auto correction = static_cast<float>((float_sums[c] - quantized_sums[c]) / pixels);
      calibration.layers[i].bias_correction[c] = correction;
      layers[i].bias[c] += correction;
      largest_correction = std::max(largest_correction, std::fabs(correction));
    }
    // Quantized again for the new bias, with the same rounding bits, before the outputs for the
    // next layer are made.
    quantized.convolutions[i] = quantize_convolution(layers[i], input_quantizer, rounding);
    session.reload(i);
    if (!last) {
      calibration.layers[i + 1].input = next;
      const Requantization requantization = make_requantization(network.activation(i), channels, next);
      // PReLU and quantization to u8 happen in one pass over the corrected float sums. Each result
      // replaces its own input, which is no longer needed.
      for (Tensor& input : quantized_inputs) {
        Tensor output = session.convolve(i, input);
        Tensor requantized(output.shape(), ElementType::u8);
        prelu_quantize(output.f32(), requantized.u8(), output.pixel_count(), requantization);
        pool.recycle(output);
        input = std::move(requantized);
      }
    }
    // An empty function means no progress lines.
    if (report) {
      char line[256];
      std::snprintf(line, sizeof line, "%s: input scale %.6g, zero point %d; largest bias correction %.3g",
                    calibration.layers[i].name.c_str(), static_cast<double>(input_quantizer.scale),
                    input_quantizer.zero_point, static_cast<double>(largest_correction));
      report(line);
    }
  }
  return calibration;
}

}  // namespace kestrova::upscaler
