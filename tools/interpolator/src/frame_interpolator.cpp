/*
 * Converts pairs of byte pictures to zero-padded float planes, runs the flow network on them and
 * turns its output back into bytes. The factory resolves the network's blobs by name once, and the
 * constructor stores their indices for later runs. A pair is then prepared a single time and can
 * be passed to interpolation repeatedly with different timesteps. Both steps draw their planes
 * from the session's pool, so a prepared pair belongs with the interpolator that made it.
 */
#include "frame_interpolator.h"

#include <algorithm>
#include <cmath>

#include "parallel_rows.h"

namespace kestrova::interpolator {
namespace {

constexpr int kPadding = 32;

// Extracts one channel from interleaved RGB: with channel 1, pixel 2 is read from byte 7. The
// __restrict pointers promise that the two buffers never overlap.
KESTROVA_VECTOR_CLONES
void scale_row(const std::uint8_t* __restrict rgb, int channel, int width, float* __restrict out) {
  for (int x = 0; x < width; ++x) out[x] = static_cast<float>(rgb[x * 3 + channel]) * (1.0f / 255.0f);
}

KESTROVA_VECTOR_CLONES
void round_row(const float* __restrict in, int channel, int width, std::uint8_t* __restrict rgb) {
  for (int x = 0; x < width; ++x) {
    // Limited first, so that a value far out of range (or undefined) cannot overflow the conversion.
    const float value = std::min(256.0f, std::max(-1.0f, in[x] * 255.0f + 0.5f));
    // NaN ends up as 0, because std::max returns its first argument, -1, when the comparison
    // fails. A value of 1.0 gives 255.5 and so 255.
    rgb[x * 3 + channel] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
  }
}

}  // namespace

// Integer division rounds up to the next multiple: a height of 1080 gives 1111 / 32 = 34, hence
// 1088, while 1920 stays as it is.
Shape FrameInterpolator::padded_shape(int channels, int height, int width) {
  return {channels, (height + kPadding - 1) / kPadding * kPadding, (width + kPadding - 1) / kPadding * kPadding};
}

Result<std::unique_ptr<FrameInterpolator>> FrameInterpolator::create(const Network& network, ElementType compute_type) {
  const int first = network.blob_named("in0"), second = network.blob_named("in1");
  const int timestep = network.blob_named("in2"), result = network.blob_named("out0");
  if (first < 0 || second < 0 || result < 0) return make_error("not a RIFE flow network (no in0, in1 or out0 blob)");
  if (timestep < 0) return make_error("not a RIFE v4 model: its network takes no timestep (in2)");
  // Finding a blob by name is not enough: interpolate feeds these three from outside, so each must
  // be the output of an InputLayer.
  for (int blob : {first, second, timestep}) {
    bool is_input = false;
    for (const Layer& layer : network.layers) {
      if (std::holds_alternative<InputLayer>(layer.parameters) && layer.outputs[0] == blob) is_input = true;
    }
    if (!is_input) return make_error("blob \"" + network.blob_names[blob] + "\" is not an input of the network");
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<FrameInterpolator>(
      new FrameInterpolator(network, compute_type, first, second, timestep, result));
}

FrameInterpolator::FrameInterpolator(const Network& network, ElementType compute_type, int first, int second,
                                     int timestep, int result)
    : session_(network, compute_type),
      first_input_(first),
      second_input_(second),
      timestep_input_(timestep),
      output_(result) {}

Result<PreparedPair> FrameInterpolator::prepare(const Image& first, const Image& second) {
  if (first.width != second.width || first.height != second.height)
    return make_error("the pictures differ in size (" + std::to_string(first.width) + "x" +
                      std::to_string(first.height) + " and " + std::to_string(second.width) + "x" +
                      std::to_string(second.height) + ")");
  const Shape padded = padded_shape(3, first.height, first.width);
  PreparedPair pair{first.width, first.height, make_planar(session_.pool(), padded),
                    make_planar(session_.pool(), padded)};
  for (const auto& [image, blob] : {std::pair{&first, &pair.first}, std::pair{&second, &pair.second}}) {
    for_each_band(3, padded.height, padded.element_count(), [&](int c, int begin, int end) {
      for (int y = begin; y < end; ++y) {
        float* row = blob->planes[c] + static_cast<size_t>(y) * padded.width;
        int filled = 0;
        if (y < image->height) {
          scale_row(image->rgb.data() + static_cast<size_t>(y) * image->width * 3, c, image->width, row);
          filled = image->width;
        }
        // Rows below the picture keep filled at 0 and are zeroed whole; a 100 pixel wide row
        // padded to 128 gets zeros in columns 100 to 127.
        std::fill(row + filled, row + padded.width, 0.0f);
      }
    });
  }
  return pair;
}

Result<Image> FrameInterpolator::interpolate(const PreparedPair& pair, float timestep) {
  Blob moment = make_planar(session_.pool(), {1, pair.first.shape.height, pair.first.shape.width});
  std::fill(moment.planes[0], moment.planes[0] + moment.shape.plane_size(), timestep);
  auto result =
      session_.run({{first_input_, pair.first}, {second_input_, pair.second}, {timestep_input_, moment}}, output_);
  if (!result) return make_error(result.error());
  const Blob& out = result.value();
  // A larger result is expected because of the padding. A smaller one would make the loop below
  // read past the planes, which it steps through by the result's own width.
  if (out.shape.channels != 3 || out.shape.height < pair.height || out.shape.width < pair.width)
    return make_error("the network's result is not a picture of the input's size");
  Image image{pair.width, pair.height, std::vector<std::uint8_t>(static_cast<size_t>(pair.width) * pair.height * 3)};
  for_each_band(1, pair.height, static_cast<size_t>(pair.height) * pair.width * 3, [&](int, int begin, int end) {
    for (int y = begin; y < end; ++y) {
      for (int c = 0; c < 3; ++c)
        round_row(out.planes[c] + static_cast<size_t>(y) * out.shape.width, c, pair.width,
                  image.rgb.data() + static_cast<size_t>(y) * pair.width * 3);
    }
  });
  return image;
}

}  // namespace kestrova::interpolator
