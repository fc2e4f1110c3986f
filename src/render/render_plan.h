#pragma once
// A render resolved into its values before any tool runs.

#include <cstdint>
#include <optional>
#include <string>

#include "core/records.h"
#include "media/colour_plan.h"
#include "media/source_media.h"
#include "render/render_job.h"

namespace kestrova::render {

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

struct RenderPlan {
  bool interpolating = false;
  double effective_fps = 0.0;  // the rate the restored frames are encoded at ("-r")
  FrameSize source;            // the source's stored picture, turned upright: the extracted frames' size
  FrameSize scaled;            // the source size doubled (scale 2), quadrupled (scale 4) or kept (smoothing)
  media::Ratio sample_aspect;         // pixel shape of the upright picture, carried into every clip
  std::string filter;          // deinterlacing or film filters, or "null"
  bool film = false;           // film on tape: its frames given back at 23.976 (the filter sets the rate)
  // Frames are taken at this constant rate (held frames repeated): the source's own rate, its
  // average where its frames are unevenly spaced, or a smoothing target below the source's rate.
  // None only where the source names no rate at all.
  std::optional<double> extraction_rate;
  double frames_rate = 0.0;          // rate of the extracted frames
  std::uint32_t picture_stream = 0;  // the source stream the frames come from
  double picture_delay = 0.0;        // seconds the picture starts after the file's timeline begins
  media::ColourPlan colours;
  std::string model;  // the upscaler's model (upscaling only)
};

// `film`: the source is film on tape and the job gives it its own frames back (gives_film_frames).
RenderPlan plan_render(const media::SourceMedia& source, const RenderJob& job, bool film = false);

// The rate motion smoothing aims at: the job's target, else 60 (120 at scale 4).
double smoothing_target(const RenderJob& job);

// Frames the interpolator is asked for, from `extracted` frames at `frames_rate`.
std::uint32_t interpolation_target_count(double effective_fps, double frames_rate, std::uint32_t extracted);

// A rate as "-r" and the fps filter take it: two decimals where that is exact (60.00, 29.97),
// otherwise the shortest text that reads back to the rate, so that picture and copied sound stay
// in step on long NTSC-rate videos.
std::string frame_rate_argument(double rate);

// The size H.264 in 4:2:0 can carry: one line or column fewer where a side is odd.
FrameSize even_size(FrameSize size);

// The width:height a player shows for `size` pixels of the plan's shape.
FrameSize displayed_size(const RenderPlan& plan, FrameSize size);

// The full render's frame estimate: duration × probed rate, at least 1, cut towards zero.
std::uint32_t estimated_frame_count(const core::VideoMetadata& metadata);
// The same for the frames the plan takes (film on tape gives four frames for every five).
std::uint32_t estimated_frame_count(const core::VideoMetadata& metadata, const RenderPlan& plan);

// Whether the job gives the source's film its own frames back: deinterlacing and film detection
// on, and the source found to be film on tape (which runs ffmpeg's field detector over it).
bool gives_film_frames(const RenderJob& job, const media::SourceMedia& source, const std::string& ffmpeg);

// What a render that gives film its frames back tells.
inline constexpr const char* kFilmNotice = "Film detected: restoring 23.976 frames instead of 29.97";

}  // namespace kestrova::render
