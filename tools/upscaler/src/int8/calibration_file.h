#pragma once
// A model's int8 calibration, kept beside the model as "<model>.int8.json":
//
//   {
//     "format": "kestrova-upscaler-int8-calibration", "version": 1,
//     "model": "realesr-general-x4v3",
//     "model_sha256": {"param": "<hex>", "bin": "<hex>"},
//     "automatic": true,            // may -p auto choose int8 with this file
//     "dither": true,               // activations quantized with subtractive dither
//                                   // (subtractive_dither.h); always written, and required
//     "note": "",                   // why not, when it may not
//     "clipped_share": 0.001,       // of each activation's values left outside its range (optional)
//     "pictures": ["sky.png", ...], // the pictures it was computed from
//     "layers": [                   // one per convolution, in order
//       {"name": "/body.0/Conv",
//        "input": {"scale": 0.00392, "zero_point": 0},   // u8 value q stands for (q - zero_point) * scale
//        "output_equalization": [...],   // per output channel: the channel is carried divided by this
//        "bias_correction": [...],       // per output channel: added to the (equalized) bias
//        "weight_rounding": "<base64>",  // one bit per weight, set where it rounds up (weight_rounding.h)
//        "precision": "int8"},
//       ...]
//   }
//
// The last convolution has no output equalization (its outputs form the picture).
//
// Files of earlier versions may ask for two modes that the runner no longer has: plain rounding
// ("dither": false, or no "dither") and convolutions kept in floating point ("precision":
// "float"). Reading such a file fails with an error that says so and how to remake it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/model_checksum.h"
#include "model/result.h"

namespace kestrova::upscaler {

struct InputQuantizer {
  float scale = 1;
  int zero_point = 0;  // 0 to 255
};

struct LayerCalibration {
  std::string name;  // the convolution layer's name in the model
  InputQuantizer input;
  std::vector<float> output_equalization;
  std::vector<float> bias_correction;
  std::vector<std::uint8_t> weight_rounding;  // packed bits; empty: every weight rounds to nearest
};

// The share of each activation's values that calibration leaves beyond its quantizer's range
// unless told otherwise.
constexpr double kDefaultClippedShare = 1e-3;

struct Int8Calibration {
  std::string model;
  ModelChecksums checksums;
  bool automatic = true;
  std::string note;
  // The share of each activation's values its range was chosen to leave outside (0: not said, as
  // in files of earlier versions, whose ranges minimised the squared error with those values clamped).
  double clipped_share = 0;
  std::vector<std::string> pictures;
  std::vector<LayerCalibration> layers;
};

std::filesystem::path calibration_path(const ModelFiles& files);

// Errors name the file and what is wrong with it.
Result<Int8Calibration> read_calibration_file(const std::filesystem::path& path);
Status write_calibration_file(const std::filesystem::path& path, const Int8Calibration& calibration);

}  // namespace kestrova::upscaler
