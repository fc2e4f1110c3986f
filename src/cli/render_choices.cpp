/*
 * Builds the JSON arguments of the two render commands from the user's choices and the probed
 * source. Both builders write their own leading keys and hand the shared ones to
 * add_render_settings, which settles what the user left open from the preset and the source's
 * rate.
 */
#include "cli/render_choices.h"

#include "media/presets.h"

namespace kestrova::cli {
namespace {

bool deinterlace_for(const RenderChoices& choices) {
  return choices.deinterlace.value_or(media::preset_for(choices.preset).deinterlace_by_default);
}

core::Json optional_number(std::optional<double> value) { return value ? core::Json(*value) : core::Json(nullptr); }

}  // namespace

std::optional<double> effective_target_fps(const RenderChoices& choices, const core::VideoMetadata& source) {
  // A chosen fps counts for nothing with a preset that does not interpolate: "60" still gives
  // none, which is sent as a null targetFps.
  if (!media::is_interpolation_preset(choices.preset)) return std::nullopt;
  return media::smoothing_target_fps(choices.fps, source.fps);
}

namespace {

// The keys both render commands take after their first ones.
void add_render_settings(core::Json& args, const RenderChoices& choices, const core::VideoMetadata& source) {
  args["scale"] = choices.scale;
  args["deinterlace"] = deinterlace_for(choices);
  // Sent when switched off; with ivtc on, the key is left out, as with reuseHeldPictures below.
  if (!choices.ivtc) args["ivtc"] = false;
  args["preset"] = choices.preset;
  args["targetFps"] = optional_number(effective_target_fps(choices, source));
  if (!choices.reuse_held_pictures) args["reuseHeldPictures"] = false;
}

}  // namespace

core::Json upscale_arguments(const std::string& file, const RenderChoices& choices, const core::VideoMetadata& source) {
  core::Json args = core::Json::object();
  args["inputPath"] = file;
  args["outputPath"] = choices.output;
  add_render_settings(args, choices, source);
  args["resume"] = choices.resume;
  if (choices.segment_frames) args["segmentFrames"] = *choices.segment_frames;
  return args;
}

core::Json preview_arguments(const std::string& file, const RenderChoices& choices, const core::VideoMetadata& source) {
  core::Json args = core::Json::object();
  args["inputPath"] = file;
  args["startSec"] = choices.at;
  add_render_settings(args, choices, source);
  return args;
}

}  // namespace kestrova::cli
