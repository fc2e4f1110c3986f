#pragma once

#include <functional>

#include "lib/records.h"

namespace kestrova::pipeline {

// Sends one progress report to the page. Takes the record by value; never fails.
using ProgressCallback = std::function<void(lib::RenderProgress)>;

}  // namespace kestrova::pipeline
