#include "pipeline/full_render_pipeline.h"

namespace kestrova::pipeline {

lib::Result<std::string> execute_full_upscale_pipeline(const std::string&, const std::string&, std::uint32_t, bool,
                                                       const std::optional<std::string>&, std::optional<double>,
                                                       const ProgressCallback&, const lib::CancelFlag&) {
  return lib::make_error("The full render pipeline is not implemented yet");
}

}  // namespace kestrova::pipeline
