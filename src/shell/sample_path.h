#pragma once
// Where the disk copy of the demonstration clip is: beside the executable in the build tree, in
// the data folder once installed. The build decides both paths.

#include <string>

namespace kestrova::shell {

std::string demonstration_clip_path();

}  // namespace kestrova::shell
