/*
 * Reads the render arguments that several commands share and fills in their defaults. Values are
 * stored only after every read of the function has succeeded, so an error never comes with
 * half-filled settings.
 */
#include "app/render_requests.h"

namespace kestrova::app {

core::Result<render::RenderSettings> read_render_settings(const ArgumentReader& args) {
  auto scale = args.unsigned32("scale");
  if (!scale) return core::make_error(scale.error());
  auto deinterlace = args.boolean("deinterlace");
  if (!deinterlace) return core::make_error(deinterlace.error());
  auto ivtc = args.optional_boolean("ivtc");
  if (!ivtc) return core::make_error(ivtc.error());
  auto preset = args.optional_text("preset");
  if (!preset) return core::make_error(preset.error());
  auto target_fps = args.optional_real("targetFps");
  if (!target_fps) return core::make_error(target_fps.error());
  auto reuse = args.optional_boolean("reuseHeldPictures");
  if (!reuse) return core::make_error(reuse.error());
  render::RenderSettings settings;
  settings.scale = scale.value();
  settings.deinterlace = deinterlace.value();
  // Left out means true; an explicit false is kept. The preset and the target rate get no default
  // here and stay unset, which lets the queue's readers see that a preset is missing and name one.
  settings.ivtc = ivtc.value().value_or(true);
  settings.preset = preset.value();
  settings.target_fps = target_fps.value();
  settings.reuse_held_pictures = reuse.value().value_or(true);
  return settings;
}

core::Status read_full_render_settings(const ArgumentReader& args, render::RenderSettings& settings) {
  // Both reads come before the first assignment, so the caller's settings are unchanged on an
  // error.
  auto resume = args.optional_boolean("resume");
  if (!resume) return core::make_error(resume.error());
  auto segment_frames = args.optional_unsigned32("segmentFrames");
  if (!segment_frames) return core::make_error(segment_frames.error());
  settings.resume = resume.value().value_or(true);
  settings.segment_frames = segment_frames.value();
  return core::ok_status();
}

}  // namespace kestrova::app
