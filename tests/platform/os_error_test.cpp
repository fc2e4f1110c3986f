// Operating-system errors are written "description (os error N)".

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os_error.h"

namespace kestrova::platform {
namespace {

TEST(OsErrorText, IsTheDescriptionAndTheCode) {
  // The wording is the system's own and the numbers are those of Linux, so callers can compare the
  // whole text.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOTDIR), "Not a directory (os error 20)");
  EXPECT_EQ(os_error_text(ENOEXEC), "Exec format error (os error 8)");
}

TEST(OsErrorText, OfTheCurrentErrno) {
  // errno is set directly before the call because other library calls may change it.
  errno = EISDIR;
  EXPECT_EQ(last_os_error_text(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace kestrova::platform
