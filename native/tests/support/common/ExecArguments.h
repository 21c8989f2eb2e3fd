#pragma once

// The argument or environment list that execve and posix_spawn take, made before a fork: the
// pointers into the texts, ending in a null. The texts must outlive the list.

#include <string>
#include <vector>

namespace zel::test_support {

[[nodiscard]] inline std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace zel::test_support
