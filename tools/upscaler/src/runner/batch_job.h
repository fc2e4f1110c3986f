#pragma once
// The work of one invocation: which pictures to read and where each result goes, and the threads
// that load, upscale and save them side by side: `load` decoding threads, one network thread
// whose layers run on `proc` cores, `save` encoding threads. One picture is in the network at a
// time, so memory holds one picture's tiles however many cores work on it.

#include <filesystem>
#include <vector>

#include "float/precision.h"
#include "int8/quantized_network.h"
#include "model/network.h"
#include "model/result.h"
#include "runner/command_line.h"
#include "runner/image.h"

namespace kestrova::upscaler {

struct JobItem {
  std::filesystem::path input;
  std::filesystem::path output;
};

struct JobPlan {
  std::vector<JobItem> items;
  ImageFormat format = ImageFormat::png;
};

// A folder input gives one item per regular file in it (sorted by name), each written into the
// output folder (made if missing) under the input's name with the format's extension. A file input
// gives one item writing the output path itself.
Result<JobPlan> plan_job(const UpscalerOptions& options);

struct JobSettings {
  int scale = 4;
  ThreadCounts threads;
  int tile_size = 0;  // 0: chosen from memory_budget
  Precision precision = Precision::fp32;
  const QuantizedNetwork* quantized = nullptr;  // int8: the network's quantized form
  double memory_budget = 640.0 * 1024 * 1024;   // bytes for the tile in work
  bool verbose = false;
};

// Runs every item, printing progress lines while each picture is processed and one message per
// failed picture. Returns the number of pictures that failed.
int run_job(const Network& network, const JobPlan& plan, const JobSettings& settings);

}  // namespace kestrova::upscaler
