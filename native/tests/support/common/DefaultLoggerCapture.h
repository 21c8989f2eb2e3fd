#pragma once

#include "tests/support/common/CapturingChannel.h"

#include <string>

namespace zel::test_support {

// Names the default logger as the log set-up would and captures its lines for the object's
// life; afterwards the previous name, channel and level are back. As a fixture member or on the
// stack of a single test.
class DefaultLoggerCapture : public LogCapture {
public:
    explicit DefaultLoggerCapture(const std::string& loggerName = "zel-launcher");
    ~DefaultLoggerCapture();
    DefaultLoggerCapture(const DefaultLoggerCapture&) = delete;
    DefaultLoggerCapture& operator=(const DefaultLoggerCapture&) = delete;

private:
    std::string m_previousName;
};

} // namespace zel::test_support
