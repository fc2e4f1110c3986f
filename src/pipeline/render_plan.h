#pragma once
// A render resolved into its values before any tool runs.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/records.h"

namespace kestrova::pipeline {

struct RenderRequest {
  std::string input_path;
  std::string output;  // full render only: export folder, output file or empty
  double start_sec = 0.0;  // preview only
  std::uint32_t scale = 2;
  bool deinterlace = false;
  std::optional<std::string> preset;
  std::optional<double> target_fps;
};

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

struct RenderPlan {
  bool interpolating = false;
  double effective_fps = 0.0;     // E
  FrameSize scaled;               // W × H: the probed size shifted by 0, 1 or 2 bits
  std::string frame_pattern;      // P
  std::string filter;             // F
  std::string model;              // the upscaler's model (upscaling only)
};

enum class RenderKind { Preview, Full };

RenderPlan plan_render(const lib::VideoMetadata& metadata, const RenderRequest& request, RenderKind kind);

// Frames the interpolator is asked for, from N extracted frames.
std::uint32_t interpolation_target_count(double effective_fps, double source_fps, std::uint32_t extracted);

// E as "-r" takes it: two decimals where that is exact (60.00, 29.97), otherwise the shortest text
// that reads back to E, so that picture and copied sound stay in step on long NTSC-rate videos.
std::string frame_rate_argument(double effective_fps);

// The size H.264 in 4:2:0 can carry: one line or column fewer where a side is odd.
FrameSize even_size(FrameSize size);

// The full render's frame estimate X: duration × probed rate, at least 1, cut towards zero.
std::uint32_t estimated_frame_count(const lib::VideoMetadata& metadata);

}  // namespace kestrova::pipeline
