// Every test program that links this file runs with a data folder of its own: XDG_DATA_HOME names
// a fresh temporary folder for the whole run, so that nothing a test starts (a command dispatcher's
// render queue, a `kestrova` child) reads, moves aside or writes the queue.json of whoever runs the
// tests. A test that needs another data folder sets its own with an EnvironmentScope.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/environment_scope.h"
#include "support/temp_folder.h"

namespace kestrova::test_support {
namespace {

class PrivateDataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TempFolder>();
    scope_.emplace("XDG_DATA_HOME", folder_->path().string());
  }
  void TearDown() override {
    scope_.reset();
    folder_.reset();
  }

 private:
  std::unique_ptr<TempFolder> folder_;
  std::optional<EnvironmentScope> scope_;
};

// GoogleTest owns the environment once it is added.
[[maybe_unused]] ::testing::Environment* const kPrivateDataFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateDataFolder);

}  // namespace
}  // namespace kestrova::test_support
