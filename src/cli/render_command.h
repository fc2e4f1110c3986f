#pragma once
// `kestrova render FILE...` and `kestrova preview FILE`: the window's renders from the command
// line, through the same command table.

#include <string>
#include <vector>

#include "cli/render_choices.h"

namespace kestrova::cli {

inline constexpr int kExitCancelled = 130;

// 0 when every file was rendered, 1 when any failed, 130 after a cancel.
int run_render(const std::vector<std::string>& files, const RenderChoices& choices);
int run_preview(const std::string& file, const RenderChoices& choices);

}  // namespace kestrova::cli
