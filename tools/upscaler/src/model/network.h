#pragma once
// A loaded model: its layers in execution order, connected through numbered blobs.

#include <string>
#include <vector>

#include "model/layers.h"
#include "model/result.h"

namespace kestrova::upscaler {

struct Layer {
  std::string type;  // as the model file names it
  std::string name;
  std::vector<int> inputs;   // blob numbers
  std::vector<int> outputs;  // blob numbers
  LayerParameters parameters;
};

struct Network {
  std::vector<Layer> layers;  // every layer's inputs are produced by earlier layers
  std::vector<std::string> blob_names;
  int input_blob = -1;
  int output_blob = -1;
  int scale = 1;  // output size / input size
};

struct Shape {
  int channels = 0;
  int height = 0;
  int width = 0;
  bool operator==(const Shape&) const = default;
};

// The shape of every blob for an input of the given shape; an error names the layer whose inputs
// don't fit together.
Result<std::vector<Shape>> infer_shapes(const Network& network, Shape input);

}  // namespace kestrova::upscaler
