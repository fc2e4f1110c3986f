/*
 * Opens with O_EXCL so that checking the name and creating the file are one step, then closes the
 * empty file at once.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace kestrova::platform {

lib::Status create_new_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return lib::make_error(last_os_error_text());
  ::close(fd);
  return lib::ok_status();
}

}  // namespace kestrova::platform
