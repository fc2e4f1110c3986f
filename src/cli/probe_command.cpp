/*
 * Probes one file and keeps standard output for the JSON alone, so a failed probe leaves nothing
 * there to parse.
 */
#include "cli/probe_command.h"

#include <cstdio>

#include "core/json.h"
#include "media/video_probe.h"

namespace kestrova::cli {

int run_probe(const std::string& path) {
  auto metadata = media::probe_video_file(path);
  if (!metadata) {
    std::fprintf(stderr, "%s\n", metadata.error().c_str());
    return 1;
  }
  std::printf("%s\n", core::to_json_text(core::to_json(metadata.value())).c_str());
  return 0;
}

}  // namespace kestrova::cli
