#pragma once

// The text of the std::logic_error that a call throws, for the tests of calls that refuse what
// they were never meant to get.

#include <stdexcept>
#include <string>

namespace zel::test_support {

// The error's text, or "no std::logic_error" when the call throws none.
template <typename Call>
[[nodiscard]] std::string logicErrorOf(Call&& call)
{
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "no std::logic_error";
}

} // namespace zel::test_support
