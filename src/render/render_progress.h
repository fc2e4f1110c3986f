#pragma once

#include <functional>
#include <string>

#include "core/records.h"

namespace kestrova::render {

// Sends one progress report to the page. Takes the record by value; never fails.
using ProgressCallback = std::function<void(core::RenderProgress)>;

// Tells the user something about a render that is not progress (a stream left out, and why).
using NoticeCallback = std::function<void(const std::string&)>;

}  // namespace kestrova::render
