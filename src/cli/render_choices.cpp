/*
 * Turns the command line's choices into render and preview requests; both kinds start from
 * render_settings, so a choice is mapped to a setting in one place, and the source is not probed
 * here.
 */
#include "cli/render_choices.h"

namespace kestrova::cli {
namespace {

// An explicit choice wins even when it is false; the preset's default counts only when nothing was
// chosen.
bool deinterlace_for(const RenderChoices& choices) {
  return choices.deinterlace.value_or(media::preset_for(choices.preset).deinterlace_by_default);
}

// Only the motion-smoothing preset aims at a rate.
void set_smoothing_target(const RenderChoices& choices, render::RenderSettings& settings) {
  if (!media::is_interpolation_preset(choices.preset)) return;
  // Twice the source's rate can't be worked out before the source is probed, so "2x" sets a flag
  // and leaves target_fps alone.
  if (choices.fps == media::kTwiceTheSourceTarget) {
    settings.target_twice_source = true;
  } else {
    // The 0.0 fills the source rate's place, which is still unknown here; "2x", the target that
    // depends on it, has already taken the other branch.
    settings.target_fps = media::smoothing_target_fps(choices.fps, 0.0);
  }
}

}  // namespace

render::RenderSettings render_settings(const RenderChoices& choices) {
  render::RenderSettings settings;
  settings.scale = choices.scale;
  settings.deinterlace = deinterlace_for(choices);
  settings.ivtc = choices.ivtc;
  settings.preset = choices.preset;
  set_smoothing_target(choices, settings);
  settings.resume = choices.resume;
  settings.segment_frames = choices.segment_frames;
  settings.reuse_held_pictures = choices.reuse_held_pictures;
  return settings;
}

app::RenderRequest render_request(const std::string& file, const RenderChoices& choices) {
  return {.input_path = file, .output = choices.output, .settings = render_settings(choices)};
}

app::PreviewRequest preview_request(const std::string& file, const RenderChoices& choices) {
  render::RenderSettings settings = render_settings(choices);
  // A preview is one segment and never resumes.
  settings.resume = true;
  settings.segment_frames.reset();
  return {.input_path = file, .start_sec = choices.at, .settings = settings};
}

}  // namespace kestrova::cli
