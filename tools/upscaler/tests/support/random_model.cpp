/*
 * Produces small test networks that depend only on a param text and a seed. random_weight_file
 * parses the text and walks the layers in order, drawing weights from one generator and appending
 * them to a flat byte vector; random_network then parses the text again and gives those bytes to
 * build_network through a WeightReader. The bytes carry no layer names or offsets, so the order
 * and the counts written here must match what the param text declares. The two text functions
 * supply ready-made graphs for this path.
 */
#include "random_model.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "model/network_loader.h"
#include "model/param_file.h"

namespace kestrova::upscaler::testing {
namespace {

// Rebuilds the sign, exponent and top ten mantissa bits as a half. For 0.25 the exponent is 125 -
// 127 + 15 = 13 and the mantissa is zero, giving 0x3400. There is no upper check on the exponent,
// so inputs must stay below 65536 in size.
std::uint16_t float_to_half(float value) {
  // Values here are small and normal: plain truncation of the mantissa is enough.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
  // Anything smaller than 2^-14 becomes a zero that keeps its sign, as subnormal halves are not
  // produced.
  if (exponent <= 0) return static_cast<std::uint16_t>(sign);
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | ((bits >> 13) & 0x3ffu));
}

void append(std::vector<std::uint8_t>& bytes, const void* data, size_t size) {
  const auto* start = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), start, start + size);
}

void append_floats(std::vector<std::uint8_t>& bytes, std::mt19937& random, size_t count, float spread) {
  std::uniform_real_distribution<float> value(-spread, spread);
  for (size_t i = 0; i < count; ++i) {
    const float v = value(random);
    append(bytes, &v, 4);
  }
}

}  // namespace

// Both storages take one draw per weight from the same generator, so a given seed yields the same
// weights in either, apart from the bits lost to half precision. Layer types other than
// Convolution and PReLU add no bytes.
std::vector<std::uint8_t> random_weight_file(const std::string& param_text, unsigned seed, WeightStorage storage) {
  auto params = parse_param_text(param_text);
  if (!params) throw std::runtime_error(params.error());
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes;
  for (const auto& layer : params.value().layers) {
    if (layer.type == "Convolution") {
      const int outputs = layer.params.get_int(0, 0);
      const int kernel = layer.params.get_int(1, 0);
      const int size = layer.params.get_int(6, 0);
      // size / outputs is the number of weights feeding one output value. A uniform range of ±s
      // has variance s²/3, so s = sqrt(3/n) makes n summed terms add up to variance 1. With 432
      // weights and 16 outputs, n is 27 and the spread is about 0.333.
      const float spread = std::sqrt(3.0f / static_cast<float>(size / outputs));  // keeps outputs near unit size
      (void)kernel;
      if (storage == WeightStorage::float32) {
        const std::uint32_t tag = 0;
        append(bytes, &tag, 4);
        append_floats(bytes, random, static_cast<size_t>(size), spread);
      } else {
        const std::uint32_t tag = 0x01306B47;
        append(bytes, &tag, 4);
        std::uniform_real_distribution<float> value(-spread, spread);
        for (int i = 0; i < size; ++i) {
          const std::uint16_t half = float_to_half(value(random));
          append(bytes, &half, 2);
        }
        // An odd count of halves ends in the middle of a 4-byte word, so two zero bytes complete
        // it: 3 halves take 6 bytes and become 8.
        if (size % 2 == 1) bytes.insert(bytes.end(), {0, 0});
      }
      // The bias follows its weights directly, as plain floats without a tag, and only when
      // parameter 5 is set.
      if (layer.params.get_int(5, 0) != 0) append_floats(bytes, random, static_cast<size_t>(outputs), 0.1f);
    } else if (layer.type == "PReLU") {
      append_floats(bytes, random, static_cast<size_t>(layer.params.get_int(0, 0)), 0.3f);
    }
  }
  return bytes;
}

Network random_network(const std::string& param_text, unsigned seed) {
  auto params = parse_param_text(param_text);
  if (!params) throw std::runtime_error(params.error());
  auto network = build_network(params.value(), WeightReader(random_weight_file(param_text, seed)));
  if (!network) throw std::runtime_error(network.error());
  return std::move(network).value();
}

// The second line gives 17 layers and 22 blobs, and both must be updated when a layer is added.
// Parameter 6 is inputs * outputs * 9 for the 3x3 kernels: d2 reads 16 + 8 channels and writes 8,
// so 24 * 8 * 9 = 1728. Two doublings and one halving make the output twice the input size.
std::string dense_network_text() {
  return "7767517\n"
         "17 22\n"
         "Input        in     0 1 data\n"
         "Convolution  c0     1 1 data f 0=16 1=3 4=1 5=1 6=432\n"
         "Split        s0     1 4 f f0 f1 f2 f3\n"
         "Convolution  d1     1 1 f0 a 0=8 1=3 4=1 5=1 6=1152 9=2 -23310=1,2.000000e-01\n"
         "Split        s1     1 2 a a0 a1\n"
         "Concat       k1     2 1 f1 a0 b 0=0\n"
         "Convolution  d2     1 1 b c 0=8 1=3 4=1 5=1 6=1728 9=2 -23310=1,2.000000e-01\n"
         "Concat       k2     3 1 f2 a1 c g 0=0\n"
         "Convolution  d3     1 1 g h 0=16 1=3 4=1 5=1 6=4608\n"
         "Split        s2     1 2 h h0 h1\n"
         "Eltwise      e      2 1 h0 f3 r 0=1 -23301=2,2.000000e-01,1.000000e+00\n"
         "BinaryOp     add    2 1 r h1 t 0=0\n"
         "Interp       u1     1 1 t t2 0=1 1=2.0 2=2.0\n"
         "Convolution  c1     1 1 t2 t3 0=16 1=3 4=1 5=1 6=2304 9=1\n"
         "Interp       u2     1 1 t3 t4 0=1 1=2.0 2=2.0\n"
         "Convolution  c2     1 1 t4 t5 0=3 1=3 4=1 5=1 6=432\n"
         "Interp       down   1 1 t5 output 0=3 1=5.000000e-01 2=5.000000e-01\n";
}

// c3 must give 48 channels, because the shuffle by 4 turns 3 * 4 * 4 channels into 3, matching the
// enlarged picture it is added to. p2 has a single slope where p0 and p1 have 16, which covers
// both forms.
std::string compact_network_text() {
  return "7767517\n"
         "12 13\n"
         "Input        in     0 1 data\n"
         "Split        split  1 2 data d0 d1\n"
         "Convolution  c0     1 1 d1 x0 0=16 1=3 4=1 5=1 6=432\n"
         "PReLU        p0     1 1 x0 x1 0=16\n"
         "Convolution  c1     1 1 x1 x2 0=16 1=3 4=1 5=1 6=2304\n"
         "PReLU        p1     1 1 x2 x3 0=16\n"
         "Convolution  c2     1 1 x3 x4 0=16 1=3 4=1 5=1 6=2304\n"
         "PReLU        p2     1 1 x4 x5 0=1\n"
         "Convolution  c3     1 1 x5 x6 0=48 1=3 4=1 5=1 6=6912\n"
         "PixelShuffle ps     1 1 x6 x7 0=4\n"
         "Interp       up     1 1 d0 x8 0=1 1=4.0 2=4.0\n"
         "BinaryOp     add    2 1 x7 x8 output 0=0\n";
}

Tensor random_tensor(Shape shape, unsigned seed, float low, float high) {
  Tensor tensor(shape, ElementType::f32);
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(low, high);
  for (size_t i = 0; i < tensor.element_count(); ++i) tensor.f32()[i] = value(random);
  return tensor;
}

}  // namespace kestrova::upscaler::testing
