// -p auto's choice of number format for the float path.
#include <gtest/gtest.h>

#include <oneapi/dnnl/dnnl.hpp>

#include "float/precision.h"
#include "random_model.h"

namespace kestrova::upscaler {
namespace {

// Without an int8 calibration: bf16 where the processor runs it natively, for the dense-block
// networks only on the matrix units; fp32 otherwise.
TEST(Precision, AutomaticPicksBf16WhereTheNetworkGainsFromIt) {
  const bool matrix_units = dnnl::get_effective_cpu_isa() == dnnl::cpu_isa::avx512_core_amx;
  const bool bf16 = bf16_convolution_available();
  const struct {
    const char* what;
    std::string text;
    Precision expected;
  } cases[] = {
      {"compact", testing::compact_network_text(), bf16 ? Precision::bf16 : Precision::fp32},
      {"dense", testing::dense_network_text(), bf16 && matrix_units ? Precision::bf16 : Precision::fp32},
  };
  for (const auto& c : cases) {
    const Network network = testing::random_network(c.text, 3);
    const auto decision = resolve_precision(PrecisionChoice::automatic, network, {});
    ASSERT_TRUE(decision) << c.what;
    EXPECT_EQ(decision.value().precision, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kestrova::upscaler
