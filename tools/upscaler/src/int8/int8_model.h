#pragma once
// A model's int8 form: its calibration file ("<model>.int8.json" beside the param and bin files),
// checked against the model's checksums and layers, and the quantized network made from it.

#include "float/precision.h"
#include "int8/calibration_file.h"
#include "int8/quantized_network.h"
#include "model/model_files.h"
#include "model/network.h"
#include "model/result.h"

namespace kestrova::upscaler {

struct Int8Model {
  Int8Calibration calibration;
  QuantizedNetwork network;
};

// Errors name the model and the calibration file, and say what to do. The calibration file is the
// one beside the model unless another is given.
Result<Int8Model> load_int8_model(const ModelFiles& files, const Network& network);
Result<Int8Model> load_int8_model(const ModelFiles& files, const Network& network,
                                  const std::filesystem::path& calibration);

// What -p auto and -p int8 need to know of a load_int8_model result.
Int8Readiness int8_readiness(const Result<Int8Model>& model);

}  // namespace kestrova::upscaler
