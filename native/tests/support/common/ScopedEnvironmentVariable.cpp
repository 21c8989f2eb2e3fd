/*
 * Remembers a variable's value, changes it, and restores it on destruction, so nested objects for
 * one name must end in reverse order.
 */
#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <cstdlib>
#include <utility>

namespace zel::test_support {
namespace {

void setVariable(const std::string& name, const std::optional<std::string>& value)
{
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

} // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name))
{
    // Copied into a string before the change, because setenv and unsetenv may invalidate the
    // pointer from getenv.
    if (const char* previous = std::getenv(m_name.c_str())) {
        m_previous = previous;
    }
    setVariable(m_name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    setVariable(m_name, m_previous);
}

} // namespace zel::test_support
