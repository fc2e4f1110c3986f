#pragma once
// Progress on standard error, one line per step: the percentage of the picture in work with two
// decimals and a percent sign ("37.50%"), the form the render pipelines read.

#include <string>

namespace kestrova::upscaler {

std::string format_progress_line(double percent);
// Writes the line with a single write, so lines from several workers never interleave.
void print_progress_line(double percent);
// Any other message on standard error, as one line.
void print_message(const std::string& text);

}  // namespace kestrova::upscaler
