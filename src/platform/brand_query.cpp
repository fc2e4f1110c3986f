/*
 * Runs the program through run_and_capture and passes on its output unchanged, with any trailing
 * line break still in it.
 */
#include "platform/brand_query.h"

#include "platform/child_process.h"

namespace kestrova::platform {

std::optional<std::string> query_brand_string(const std::string& program) {
  auto captured = run_and_capture({.program = program, .args = {"-n", "machdep.cpu.brand_string"}});
  if (!captured || !captured.value().status.success()) return std::nullopt;
  return std::move(captured.value().out);
}

}  // namespace kestrova::platform
