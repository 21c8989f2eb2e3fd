#pragma once

#include <optional>
#include <string>

namespace zel::test_support {

// Sets or unsets one environment variable for the object's life, and puts back what was there
// before: the previous value, or no variable at all when it was unset.
class ScopedEnvironmentVariable {
public:
    // std::nullopt unsets the variable.
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace zel::test_support
