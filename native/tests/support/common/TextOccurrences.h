#pragma once

#include <cstddef>
#include <string>

namespace zel::test_support {

// How often `part` stands in `text`, counting non-overlapping places: a line that must be said
// once, however many times the program had the chance. An empty part stands nowhere (0), so that a
// check built from an empty expectation fails instead of searching for ever.
[[nodiscard]] inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    if (part.empty()) {
        return 0;
    }
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

} // namespace zel::test_support
