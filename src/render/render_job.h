#pragma once
// A render as the engine takes it: validated once, where it is made, with its preset resolved;
// and the profile in which the preview and the full render differ.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "media/presets.h"
#include "render/monitor_settings.h"

namespace kestrova::render {

enum class RenderKind { Preview, Full };

struct RenderJob {
  RenderKind kind = RenderKind::Full;
  std::string source;                      // the video to render
  std::optional<std::string> preset_name;  // as given: output names keep a name the table does not know
  const media::Preset* preset = &media::kDefaultPreset;  // the table row the render follows
  std::uint32_t scale = 2;                 // 2 or 4 (the upscaler always enlarges 4x)
  bool deinterlace = false;
  bool ivtc = true;  // with deinterlacing: film on tape gets its own frames back
  std::optional<double> target_fps;             // motion smoothing only: above 0, at most 240
  bool target_twice_source = false;             // motion smoothing at twice the source's rate, which
                                                // becomes `target_fps` once the source is probed
  std::string output;                           // full render: export folder, output file, or empty
  double start_sec = 0.0;                       // preview: where its three seconds begin
  bool resume = true;                           // full render: pick up a render of the same source and settings
  std::optional<std::uint32_t> segment_frames;  // frames per segment; none: chosen from the frame size
  bool reuse_held_pictures = true;              // a frame that holds the picture before is not restored again

  bool interpolates() const { return preset->interpolates; }
};

struct RenderSettings {
  std::uint32_t scale = 2;
  bool deinterlace = false;
  bool ivtc = true;
  std::optional<std::string> preset;
  std::optional<double> target_fps;
  bool target_twice_source = false;  // instead of a rate: twice the source's, known once it is probed
  bool resume = true;
  std::optional<std::uint32_t> segment_frames;
  bool reuse_held_pictures = true;
};

// A motion-smoothing target must be a usable rate: above 0 and at most 240 frames per second.
core::Status check_target_fps(const std::optional<double>& target_fps);

// The job as it renders a source of `source_fps` frames per second: a target of twice the
// source's rate becomes that rate, and must be a usable one.
core::Result<RenderJob> resolve_smoothing_target(RenderJob job, double source_fps);

core::Result<RenderJob> make_full_render_job(const std::string& source, const std::string& output,
                                             const RenderSettings& settings);
core::Result<RenderJob> make_preview_job(const std::string& source, double start_sec, const RenderSettings& settings);

// Everything in which the preview and the full render differ: names, progress bands, texts,
// bitrate and clean-up.
struct RenderProfile {
  const char* work_prefix;  // "kestrova_preview_" / "kestrova_full_"
  const char* cancel_message;
  double extract_percent;  // the first report
  std::uint32_t extract_eta;
  MonitorSettings upscaler;  // percent bands of the restoring stage
  MonitorSettings interpolator;
  std::optional<std::uint32_t> first_restoring_eta;  // none: from the frames (half a second each
                                                     // upscaled, a twentieth interpolated)
  double encode_percent;                             // the report before the (final) encode
  double encode_fps;
  std::uint32_t encode_eta;
  const char* bitrate;         // of the restored picture
  const char* extract_failed;  // error texts, each followed by the tool's reason
  const char* upscale_failed;
  const char* interpolate_failed;
  const char* encode_failed;
  const char* upscale_done;  // the last stage text
  const char* interpolate_done;
};

const RenderProfile& profile_for(RenderKind kind);

}  // namespace kestrova::render
