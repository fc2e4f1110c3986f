/*
 * Estimates what int8 arithmetic would gain in speed and cost in picture quality, without an int8
 * network. Speed comes from timing single oneDNN convolutions on zeroed buffers at four sizes and
 * scaling up to a whole frame. Quality comes from simulation: weights and convolution inputs are
 * rounded to int8 steps but stay floats, and the resulting pictures are compared with the vendor's
 * by PSNR. The calibration pass has to finish before the rounding pass, which takes its input
 * scales from it.
 */
#include "int8_estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>

#include "frame_interpolator.h"
#include "frame_schedule.h"
#include "picture_metrics.h"
#include "reference_layers.h"
#include "run_program.h"
#include "scenes.h"
#include "shared_parts.h"

namespace kestrova::interpolator {
namespace {

namespace fs = std::filesystem;
using dnnl::memory;
using testing::Planes;

// --- Speed -------------------------------------------------------------------------------------

// Milliseconds of one residual convolution (3x3, channels to channels, sum and leaky ReLU fused).
double residual_convolution_milliseconds(memory::data_type activations, int channels, int height, int width,
                                         int repeats) {
  dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  // Any type other than bf16 is timed as int8, with s8 weights and an output scale.
  const bool int8 = activations != memory::data_type::bf16;
  const memory::desc source({1, channels, height, width}, activations, memory::format_tag::nhwc);
  // The layout is left to oneDNN, so the kernel memory below is made from the primitive's own
  // weights description, not from this one.
  const memory::desc weights({channels, channels, 3, 3}, int8 ? memory::data_type::s8 : memory::data_type::bf16,
                             memory::format_tag::any);
  const memory::desc bias({channels}, memory::data_type::f32, memory::format_tag::a);
  // Stride 1 with a padding of 1 on each side keeps height and width under a 3x3 kernel, which is
  // why the source description also serves as the destination.
  dnnl::convolution_forward::desc desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, source,
                                       weights, bias, source, {1, 1}, {1, 1}, {1, 1});
  dnnl::primitive_attr attributes;
  dnnl::post_ops post_ops;
  // Post-ops run in the order they are appended: the residual is added first, then the leaky ReLU
  // with slope 0.2 is applied. The sum has index 0, which the argument key for the residual memory
  // repeats.
  post_ops.append_binary(dnnl::algorithm::binary_add, source);
  post_ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.2f, 0.0f);
  attributes.set_post_ops(post_ops);
  // Mask 0 means one scale for the whole output instead of one per channel.
  if (int8) attributes.set_output_scales(0, {0.01f});
  dnnl::convolution_forward::primitive_desc primitive(desc, attributes, engine);
  memory src(source, engine), kernel(primitive.weights_desc(), engine), shift(bias, engine);
  memory dst(source, engine), residual(source, engine);
  // oneDNN leaves its buffers uninitialised. Filling them gives defined input and touches the
  // pages before the clock starts.
  for (auto* m : {&src, &dst, &residual}) std::fill_n(static_cast<char*>(m->get_data_handle()), source.get_size(), 0);
  std::fill_n(static_cast<char*>(kernel.get_data_handle()), primitive.weights_desc().get_size(), 0);
  std::fill_n(static_cast<char*>(shift.get_data_handle()), bias.get_size(), 0);
  dnnl::convolution_forward convolution(primitive);
  const std::unordered_map<int, memory> arguments{{DNNL_ARG_SRC, src},
                                                  {DNNL_ARG_WEIGHTS, kernel},
                                                  {DNNL_ARG_BIAS, shift},
                                                  {DNNL_ARG_DST, dst},
                                                  {DNNL_ARG_ATTR_MULTIPLE_POST_OP(0) | DNNL_ARG_SRC_1, residual}};
  double best = 1e30;
  // The first two rounds warm up caches and threads and are not counted.
  for (int r = 0; r < repeats + 2; ++r) {
    const auto start = std::chrono::steady_clock::now();
    // Ten executions are timed together, so seconds times 1000 / 10 = 100 gives milliseconds for
    // one: 0.05 s becomes 5 ms.
    for (int i = 0; i < 10; ++i) convolution.execute(stream, arguments);
    stream.wait();
    if (r >= 2)
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 100);
  }
  return best;
}

void estimate_speed(int repeats) {
  struct Level {
    int channels, height, width;
  };
  double total[2] = {0, 0};
  // The sizes are those of a 640x480 frame divided by 32, 16, 8 and 4; for example 480 / 32 = 15
  // and 640 / 32 = 20.
  for (const Level& level : {Level{192, 15, 20}, Level{128, 30, 40}, Level{96, 60, 80}, Level{64, 120, 160}}) {
    const double bf16 =
        residual_convolution_milliseconds(memory::data_type::bf16, level.channels, level.height, level.width, repeats);
    const double int8 =
        residual_convolution_milliseconds(memory::data_type::u8, level.channels, level.height, level.width, repeats);
    // Eight convolutions at each of four levels make up the 32 in the summary line.
    total[0] += 8 * bf16;
    total[1] += 8 * int8;
    std::printf("int8    residual convolution %3d channels at %3dx%-3d  bf16 %6.3f ms  int8 %6.3f ms\n", level.channels,
                level.width, level.height, bf16, int8);
  }
  // The last figure is bf16 time over int8 time, so above 1 int8 is faster.
  std::printf("int8    all 32 residual convolutions of a 640x480 frame: bf16 %.2f ms, int8 %.2f ms (%.2fx)\n", total[0],
              total[1], total[0] / total[1]);
}

// --- Quality -----------------------------------------------------------------------------------

bool is_residual(const Layer& layer) { return layer.name.rfind("conv_", 0) == 0; }

// A copy of the network whose chosen convolutions' weights are rounded to int8, per output channel.
Network with_int8_weights(const Network& network, bool residual_only) {
  Network copy = network;
  for (Layer& layer : copy.layers) {
    auto* g = std::get_if<ConvolutionLayer>(&layer.parameters);
    // Both layer kinds derive from KernelGeometry, so one pointer covers them; it stays null for
    // other layers, which are then skipped.
    KernelGeometry* geometry = g ? static_cast<KernelGeometry*>(g) : nullptr;
    if (auto* d = std::get_if<DeconvolutionLayer>(&layer.parameters)) geometry = d;
    if (!geometry || (residual_only && !is_residual(layer))) continue;
    // The weights of one output channel lie next to each other, so each channel is a run of this
    // length and gets its own step.
    const size_t per_output = geometry->weights.size() / static_cast<size_t>(geometry->output_channels);
    for (int o = 0; o < geometry->output_channels; ++o) {
      float* w = geometry->weights.data() + per_output * o;
      float largest = 0;
      for (size_t i = 0; i < per_output; ++i) largest = std::max(largest, std::fabs(w[i]));
      // A channel of zeros would give a step of 0 and a division by zero below; it needs no
      // rounding anyway.
      if (largest == 0) continue;
      // The largest weight lands on 127. With a largest of 0.254 the step is 0.002, and a weight
      // of 0.0131 becomes 7 steps, 0.014.
      const float step = largest / 127.0f;
      for (size_t i = 0; i < per_output; ++i) w[i] = std::round(w[i] / step) * step;
    }
  }
  return copy;
}

Planes padded_planes(const Image& image) {
  // The planes have the padded size, but the loops fill just the picture's area, turning
  // interleaved bytes into separate planes of 0 to 1.
  const Shape padded = FrameInterpolator::padded_shape(3, image.height, image.width);
  Planes planes(padded);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x)
        planes.at(c, y, x) =
            static_cast<float>(image.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + c]) * (1.0f / 255.0f);
    }
  }
  return planes;
}

Image picture_of(const Planes& planes, int width, int height) {
  Image image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Adding 0.5 makes the cast round: 0.5 * 255 + 0.5 = 128. Limiting the float first keeps
        // the cast to int in range, and the argument order turns a NaN into -1, hence 0.
        const float v = std::min(256.0f, std::max(-1.0f, planes.at(c, y, x) * 255.0f + 0.5f));
        image.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
      }
    }
  }
  return image;
}

// The network's picture between two frames, with a hook on the convolutions' inputs.
Image evaluate(const Network& network, const Image& first, const Image& second, float timestep,
               const testing::ConvolutionInputHook& hook) {
  // The moment is passed as a third input, a single plane of the padded size holding the timestep
  // at every pixel.
  Planes a = padded_planes(first), b = padded_planes(second);
  Planes moment({1, a.shape.height, a.shape.width});
  std::fill(moment.values.begin(), moment.values.end(), timestep);
  const auto blobs = testing::evaluate_network(
      network, {{network.blob_named("in0"), a}, {network.blob_named("in1"), b}, {network.blob_named("in2"), moment}},
      hook);
  // Reads back just the picture's own width and height, which drops the padding.
  return picture_of(blobs[network.blob_named("out0")], first.width, first.height);
}

// Three input frames form two neighbouring pairs; the vendor's runner is asked for seven output
// frames from them.
constexpr int kFrames = 3, kOutputs = 7;

std::vector<Image> scene_frames(const testing::Scene& scene, const fs::path& folder) {
  testing::make_scene_frames(scene, folder, kFrames);
  std::vector<Image> frames;
  for (int i = 1; i <= kFrames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", i);
    frames.push_back(load_image(folder / name).value());
  }
  return frames;
}

void estimate_quality(const Network& network, const fs::path& model, const fs::path& vendor, const fs::path& work) {
  // The largest value each convolution reads, over the calibration scenes' moments.
  std::map<std::string, float> largest;
  // Records the largest absolute input under the layer's name and leaves the input unchanged.
  const testing::ConvolutionInputHook observe = [&](const Layer& layer, Planes& input) {
    float& top = largest[layer.name];
    for (float v : input.values) top = std::max(top, std::fabs(v));
  };
  for (const testing::Scene& scene : testing::calibration_scenes()) {
    const auto frames = scene_frames(scene, work / "calibration" / scene.name);
    // Pairs 0-1 and 1-2 are evaluated at the halfway moment with unrounded weights; the pictures
    // are dropped, since the hook's record is what counts.
    for (int pair = 0; pair + 1 < kFrames; ++pair)
      (void)evaluate(network, frames[pair], frames[pair + 1], 0.5f, observe);
  }

  struct Choice {
    const char* name;
    bool residual_only;
  };
  for (const Choice choice :
       {Choice{"every convolution in int8", false}, Choice{"residual convolutions in int8", true}}) {
    const Network rounded = with_int8_weights(network, choice.residual_only);
    const testing::ConvolutionInputHook quantize = [&](const Layer& layer, Planes& input) {
      if (choice.residual_only && !is_residual(layer)) return;
      // A layer calibration never saw gets 0 from the map and is left unrounded. With a largest
      // value of 2.54 the step is 0.02: 0.035 becomes 0.04, and 3.0 is cut to 127 steps, 2.54.
      const float step = largest[layer.name] / 127.0f;
      if (step == 0) return;
      for (float& v : input.values) v = std::clamp(std::round(v / step), -127.0f, 127.0f) * step;
    };
    double lowest = 1e30, sum = 0;
    int count = 0;
    for (const testing::Scene& scene : testing::gate_scenes()) {
      if (scene.vendor_padding != 0) continue;  // the vendor's runner needs padding there; skipped here
      const fs::path folder = work / "gate" / scene.name;
      const auto frames = scene_frames(scene, folder / "in");
      fs::create_directories(folder / "vendor");
      auto run = upscaler::testing::run_program({vendor.string(), "-g", "-1", "-i", (folder / "in").string(), "-o",
                                                 (folder / "vendor").string(), "-n", std::to_string(kOutputs), "-m",
                                                 model.string(), "-f", "%08d.png", "-j", "1:2:1"});
      if (run.exit_code != 0) throw std::runtime_error("vendor's runner: " + run.err);
      const auto schedule = schedule_frames(kFrames, kOutputs);
      for (int i = 0; i < kOutputs; ++i) {
        // Moments 0 and 1 fall on an input frame, so there is no interpolation to compare.
        if (schedule[i].timestep == 0.0f || schedule[i].timestep == 1.0f) continue;
        char name[32];
        // The vendor's files are numbered from 1, the schedule from 0.
        std::snprintf(name, sizeof name, "%08d.png", i + 1);
        const Image theirs = load_image(folder / "vendor" / name).value();
        const Image ours =
            evaluate(rounded, frames[schedule[i].first], frames[schedule[i].first + 1], schedule[i].timestep, quantize);
        const double psnr = upscaler::testing::psnr(ours, theirs);
        lowest = std::min(lowest, psnr);
        sum += psnr;
        ++count;
      }
    }
    std::printf("int8    %-32s vs the vendor's frames: lowest %.1f dB, mean %.1f dB over %d frames (gate 35 dB)\n",
                choice.name, lowest, sum / count, count);
  }
}

}  // namespace

void estimate_int8(const Network& network, const fs::path& model, const fs::path& vendor, const fs::path& work,
                   int repeats) {
  estimate_speed(repeats);
  estimate_quality(network, model, vendor, work);
}

}  // namespace kestrova::interpolator
