#pragma once

#include "tests/support/common/CapturingChannel.h"

#include <string>
#include <vector>

namespace zel::test_support {

// The captured lines without their "[TID n][logger]: " prefix.
inline std::vector<std::string> logLines(const LogCapture& capture)
{
    std::vector<std::string> lines;
    for (const std::string& text : capture.texts()) {
        const auto prefixEnd = text.find("]: ");
        lines.push_back(prefixEnd == std::string::npos ? text : text.substr(prefixEnd + 3));
    }
    return lines;
}

} // namespace zel::test_support
