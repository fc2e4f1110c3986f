#pragma once
// The arguments both render commands share after their first ones, read before any work starts.

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_arguments.h"
#include "core/result.h"

namespace kestrova::app {

// The arguments both render commands share after their first ones, in the table's order.
struct RenderOptions {
  std::uint32_t scale = 0;
  bool deinterlace = false;
  std::optional<std::string> preset;
  std::optional<double> target_fps;
};

// The first missing or ill-typed one gives the error the command answers with.
core::Result<RenderOptions> read_render_options(const ArgumentReader& args);

}  // namespace kestrova::app
