#include "app/render_requests.h"

namespace kestrova::app {

core::Result<RenderOptions> read_render_options(const ArgumentReader& args) {
  RenderOptions options;
  auto scale = args.unsigned32("scale");
  if (!scale) return core::make_error(scale.error());
  auto deinterlace = args.boolean("deinterlace");
  if (!deinterlace) return core::make_error(deinterlace.error());
  auto preset = args.optional_text("preset");
  if (!preset) return core::make_error(preset.error());
  auto target_fps = args.optional_real("targetFps");
  if (!target_fps) return core::make_error(target_fps.error());
  return RenderOptions{scale.value(), deinterlace.value(), preset.value(), target_fps.value()};
}

}  // namespace kestrova::app
