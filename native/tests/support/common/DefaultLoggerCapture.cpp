/*
 * Swaps the default logger's name on construction, after saving the earlier one, and puts it back
 * before the base class's destructor runs.
 */
#include "tests/support/common/DefaultLoggerCapture.h"

#include "zel/logging/LoggerConfiguration.h"

namespace zel::test_support {

DefaultLoggerCapture::DefaultLoggerCapture(const std::string& loggerName)
    : LogCapture(loggerName)
    , m_previousName(logging::defaultLoggerName())
{
    logging::setDefaultLoggerName(loggerName);
}

DefaultLoggerCapture::~DefaultLoggerCapture()
{
    logging::setDefaultLoggerName(m_previousName);
}

} // namespace zel::test_support
