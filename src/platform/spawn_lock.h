#pragma once
// Held while a child process starts. Where descriptors cannot be created close-on-exec in one
// step, they are created under this lock, so that no child inherits them in between.

#include <mutex>

namespace kestrova::platform {

std::mutex& spawn_lock();

}  // namespace kestrova::platform
