/*
 * Removes kept renders first and stopped runs' leftovers second, then prints one line with both
 * counts. The size in that line covers the kept renders only.
 */
#include "cli/clean_command.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "render/leftovers.h"
#include "render/render_state.h"

namespace kestrova::cli {
namespace {

std::string size_text(std::uintmax_t bytes) {
  char text[32];
  // Units are powers of two: 1610612736 bytes give "1.5 GB" and 524288 bytes give "0.5 MB".
  // Anything below 2^30 bytes is shown in MB, zero as "0.0 MB".
  if (bytes >= (std::uintmax_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1u << 30));
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1u << 20));
  }
  return text;
}

std::string plural(std::uint32_t count, const char* one, const char* many) {
  // Zero takes the plural form, as in "0 leftovers".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int run_clean() {
  auto renders = render::renders_folder();
  render::RemovedStates removed = render::remove_all_states(renders);
  std::uint32_t leftovers = render::remove_leftovers(platform::temp_directory());
  std::printf("Removed %s (%s) from %s and %s of stopped runs.\n",
              plural(removed.count, "kept render", "kept renders").c_str(), size_text(removed.bytes).c_str(),
              renders.c_str(), plural(leftovers, "leftover", "leftovers").c_str());
  return 0;
}

}  // namespace kestrova::cli
