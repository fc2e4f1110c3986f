// Fuzz target: a whole model as the CPU upscaler loads it: the ".param" text, then a NUL byte, then
// the ".bin" weights. A model the loader accepts is one the runner can follow: one input, one
// output, every layer's shapes fitting together, and a picture made larger by a whole factor.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "model/network_loader.h"
#include "model/param_file.h"
#include "model/weight_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace upscaler = kestrova::upscaler;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t separator = input.find('\0');
  if (separator == std::string_view::npos) return -1;  // not a model: keep it out of the corpus
  auto params = upscaler::parse_param_text(input.substr(0, separator));
  if (!params) return 0;
  std::vector<std::uint8_t> weights(data + separator + 1, data + size);
  auto network = upscaler::build_network(params.value(), upscaler::WeightReader(std::move(weights)));
  if (!network) {
    FUZZ_CHECK(!network.error().empty());
    return 0;
  }
  const upscaler::Network& loaded = network.value();
  const int blobs = static_cast<int>(loaded.blob_names.size());
  FUZZ_CHECK(loaded.input_blob >= 0 && loaded.input_blob < blobs);
  FUZZ_CHECK(loaded.output_blob >= 0 && loaded.output_blob < blobs);
  FUZZ_CHECK(loaded.scale >= 2);
  auto shapes = upscaler::infer_shapes(loaded, upscaler::Shape{3, 64, 64});
  FUZZ_CHECK(shapes.ok());
  const upscaler::Shape out = shapes.value()[loaded.output_blob];
  FUZZ_CHECK(out.channels == 3 && out.height == 64 * loaded.scale && out.width == 64 * loaded.scale);
  return 0;
}
