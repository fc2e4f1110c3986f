// The Linux forms of the platform interface.

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/environment_scope.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/working_directory.h"

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;
using test_support::EnvironmentScope;
using test_support::TempFolder;
using test_support::WorkingDirectoryScope;

#if defined(__linux__)

TEST(BuildTarget, IsTheOneCompiledFor) {
  EXPECT_EQ(build_os(), "linux");
#if defined(__x86_64__)
  EXPECT_EQ(build_arch(), "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(build_arch(), "aarch64");
#endif
  // This name is the one that follows -c:v in the encoder arguments.
  EXPECT_EQ(h264_encoder(), "libx264");
}

TEST(ExecutablePath, IsThisTestProgram) {
  auto path = executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "kestrova_platform_tests");
  // equivalent compares the files themselves, so a path reached through links also passes.
  EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
}

TEST(TempDirectory, FollowsTmpdirWhenSet) {
  {
    // The folder is not created here: the variable is returned as it stands, space included. An
    // empty value counts as unset and gives /tmp.
    EnvironmentScope tmpdir("TMPDIR", "/var/tmp/kestrova work");
    EXPECT_EQ(temp_directory(), fs::path("/var/tmp/kestrova work"));
  }
  {
    EnvironmentScope tmpdir("TMPDIR", "");
    EXPECT_EQ(temp_directory(), fs::path("/tmp"));
  }
  {
    EnvironmentScope tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(temp_directory(), fs::path("/tmp"));
  }
}

TEST(UserCacheDirectory, FollowsTheXdgRulesThenTheHomeFolder) {
  struct Case {
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;
    fs::path expected;
  };
  // An absolute XDG_CACHE_HOME is used as it is, with no .cache added. The other values fall back
  // to HOME.
  const Case cases[] = {
      {"/var/cache/ana", "/home/ana", "/var/cache/ana"},
      {"relative/cache", "/home/ana", "/home/ana/.cache"},  // not absolute: ignored
      {"", "/home/ana", "/home/ana/.cache"},
      {std::nullopt, "/home/ana", "/home/ana/.cache"},
  };
  for (const auto& c : cases) {
    EnvironmentScope xdg("XDG_CACHE_HOME", c.xdg_cache_home);
    EnvironmentScope home("HOME", c.home);
    EXPECT_EQ(user_cache_directory(), c.expected) << c.xdg_cache_home.value_or("(unset)");
  }
  // Without HOME the account's own home folder is used.
  EnvironmentScope xdg("XDG_CACHE_HOME", std::nullopt);
  // The account's home differs between machines, so the checks are limited to an absolute path and
  // its last part.
  EnvironmentScope home("HOME", std::nullopt);
  EXPECT_TRUE(user_cache_directory().is_absolute());
  EXPECT_EQ(user_cache_directory().filename(), ".cache");
}

TEST(UserDataDirectory, FollowsTheXdgRulesThenTheHomeFolder) {
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    fs::path expected;
  };
  // The same rules hold as for the cache, with .local/share below HOME as the fallback.
  const Case cases[] = {
      {"/srv/data/ana", "/home/ana", "/srv/data/ana"},
      {"relative/data", "/home/ana", "/home/ana/.local/share"},  // not absolute: ignored
      {"", "/home/ana", "/home/ana/.local/share"},
      {std::nullopt, "/home/ana", "/home/ana/.local/share"},
  };
  for (const auto& c : cases) {
    EnvironmentScope xdg("XDG_DATA_HOME", c.xdg_data_home);
    EnvironmentScope home("HOME", c.home);
    EXPECT_EQ(user_data_directory(), c.expected) << c.xdg_data_home.value_or("(unset)");
  }
  EnvironmentScope xdg("XDG_DATA_HOME", std::nullopt);
  EnvironmentScope home("HOME", std::nullopt);
  EXPECT_TRUE(user_data_directory().is_absolute());
  EXPECT_EQ(user_data_directory().filename(), "share");
}

TEST(ProgramName, IsWhatTheSystemListsForTheProcess) {
  set_program_name("Kestrova");
  // The kernel keeps a name for each thread, so the calling thread's entry is read. It stores at
  // most 15 characters, which this name fits.
  EXPECT_EQ(test_support::read_file("/proc/self/task/" + std::to_string(::gettid()) + "/comm"), "Kestrova\n");
  EXPECT_STREQ(program_invocation_short_name, "Kestrova");
}

TEST(ProcessorBrand, IsTheModelNameTheKernelReports) {
  std::string cpuinfo = test_support::read_file("/proc/cpuinfo");
  auto brand = processor_brand_text();
  std::size_t line = cpuinfo.find("model name");
  // Kernels for some processors list no such line, and then there must be no brand.
  if (line == std::string::npos) {
    EXPECT_FALSE(brand.has_value());
    return;
  }
  ASSERT_TRUE(brand.has_value());
  std::size_t colon = cpuinfo.find(':', line);
  // The expected text starts right after the colon and runs to the line's end, so the space behind
  // the colon belongs to it: the brand is returned untrimmed.
  EXPECT_EQ(*brand, cpuinfo.substr(colon + 1, cpuinfo.find('\n', line) - colon - 1));
}

// Revealing a file: the desktop's file manager is asked over the session bus; when that fails the
// containing folder is opened. Stand-ins for both helpers record their arguments.
class RevealInFileManager : public ::testing::Test {
 protected:
  // Each script writes its arguments, one per line, to a file named after itself with .args added.
  // dbus_exit_code decides whether the bus request appears to succeed.
  void install(int dbus_exit_code) {
    test_support::write_program(root / "bin/dbus-send",
                                "printf '%s\\n' \"$@\" > \"$0.args\"\nexit " + std::to_string(dbus_exit_code));
    test_support::write_program(root / "bin/xdg-open", "printf '%s\\n' \"$@\" > \"$0.args\"");
  }
  std::string arguments_of(const char* helper) {
    fs::path file = root / "bin" / (std::string(helper) + ".args");
    // A missing record means that the helper was never run.
    return fs::exists(file) ? test_support::read_file(file) : "(not started)";
  }

  // The folder comes first because the next two members are built from it. Members are destroyed
  // in reverse, so it is also the last to go.
  TempFolder root;
  // With just this folder on the search path, the desktop's real helpers cannot start during a
  // test.
  EnvironmentScope path{"PATH", (root / "bin").string()};
  WorkingDirectoryScope cwd{root.path()};
};

TEST_F(RevealInFileManager, AsksTheFileManagerForTheItem) {
  install(0);
  auto started = reveal_in_file_manager("/home/ana/My Videos/holiday.mov");
  ASSERT_TRUE(started.ok()) << started.error();
  // The bus request has been waited for by now, since its exit status decides whether the fallback
  // is needed.
  EXPECT_FALSE(started.value().has_value()) << "no helper is left to keep";
  // The path travels as a file URI, so its space appears as %20.
  EXPECT_EQ(arguments_of("dbus-send"),
            "--session\n--print-reply\n--reply-timeout=2000\n--dest=org.freedesktop.FileManager1\n"
            "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
            "array:string:file:///home/ana/My%20Videos/holiday.mov\nstring:\n");
  EXPECT_EQ(arguments_of("xdg-open"), "(not started)");
}

TEST_F(RevealInFileManager, OpensTheContainingFolderWhenTheBusFails) {
  install(1);
  struct Case {
    std::string path;
    std::string folder;
  };
  // "/" has no parent and stands for its own folder.
  const Case cases[] = {
      {"/home/ana/My Videos/holiday.mov", "/home/ana/My Videos"},
      // Relative paths are made absolute, so a leading "-" is never an option.
      {"-clip.mp4", root.path().string()},
      {"--help/x.mp4", root.path().string() + "/--help"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    auto started = reveal_in_file_manager(c.path);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(started.value().has_value()) << c.path;
    // The folder opener is handed back while it may still be running, so its record is complete
    // only after this wait.
    auto status = started.value()->wait();
    ASSERT_TRUE(status.ok());
    // The script overwrites its record on every run, so this is the current case's argument.
    EXPECT_EQ(arguments_of("xdg-open"), c.folder + "\n") << c.path;
  }
}

TEST_F(RevealInFileManager, FailsWhenNoHelperCanStart) {
  // install was not called, so neither helper is found and the start error reaches the caller.
  auto started = reveal_in_file_manager("/home/ana/holiday.mov");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

#endif  // __linux__

}  // namespace
}  // namespace kestrova::platform
