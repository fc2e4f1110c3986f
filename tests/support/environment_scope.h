#pragma once
// Sets (or unsets) one environment variable for one scope and puts the old value back afterwards.

#include <optional>
#include <string>

namespace kestrova::test_support {

class EnvironmentScope {
 public:
  EnvironmentScope(std::string name, const std::optional<std::string>& value);
  ~EnvironmentScope();
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace kestrova::test_support
