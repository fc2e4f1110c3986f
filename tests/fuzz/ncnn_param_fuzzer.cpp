// Fuzz target: the text half of a model, an ncnn ".param" file, as the CPU upscaler reads it, with
// every parameter of every layer read back in each of the ways the loader asks for parameters.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "model/param_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = kestrova::upscaler::parse_param_text(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  for (const auto& layer : parsed.value().layers) {
    FUZZ_CHECK(!layer.type.empty() && !layer.name.empty());
    for (int id : layer.params.ids()) {
      FUZZ_CHECK(layer.params.has(id));
      (void)layer.params.get_int(id, 0);
      (void)layer.params.get_float(id, 0.0f);
      (void)layer.params.get_floats(id);
    }
  }
  return 0;
}
