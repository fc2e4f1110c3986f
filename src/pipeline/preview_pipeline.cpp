#include "pipeline/preview_pipeline.h"

namespace kestrova::pipeline {

lib::Result<lib::PreviewOutput> execute_preview_pipeline(const std::string&, double, std::uint32_t, bool,
                                                         const std::optional<std::string>&, std::optional<double>,
                                                         const ProgressCallback&, const lib::CancelFlag&) {
  return lib::make_error("The preview pipeline is not implemented yet");
}

}  // namespace kestrova::pipeline
