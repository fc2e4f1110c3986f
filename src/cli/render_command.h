#pragma once
// `kestrova render FILE...` and `kestrova preview FILE`: the window's renders from the command
// line, through the same command table.

#include <string>
#include <vector>

#include "cli/render_choices.h"

namespace kestrova::cli {

inline constexpr int kExitCancelled = 130;
inline constexpr int kExitUsage = 2;

// 0 when every file was rendered, 1 when any failed, 2 when two videos would write one output
// (refused before any work), 128 + the signal's number after a stop (130 after Ctrl-C).
int run_render(const std::vector<std::string>& files, const RenderChoices& choices);
int run_preview(const std::string& file, const RenderChoices& choices);

}  // namespace kestrova::cli
