#pragma once

// The environment of a child that differs from this process's in a few variables, built without
// changing this process's own: threads of a test that each give their children other values must
// not set them process-wide.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::test_support {

// Variables set to a value, or unset when the value is empty.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// This process's environment ("NAME=value" entries) with the changes made.
[[nodiscard]] std::vector<std::string> environmentWith(const EnvironmentChanges& changes);

} // namespace zel::test_support
