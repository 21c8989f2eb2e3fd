/*
 * Fills optional JSON fields and words Poco exceptions for the log, as returned text or as a
 * warning.
 */
#include "zel/problem_reports/ReportUtilities.h"

#include "zel/logging/LoggerConfiguration.h"
#include "zel/logging/Logging.h"

#include <Poco/Exception.h>

#include <fmt/format.h>

namespace zel::problem_reports {

void setOptionalValue(
    Poco::JSON::Object& object, const std::string& key, const fundamentals::Optional<std::string>& value)
{
    // The check comes first because value() throws on an absent value.
    if (value.hasValue()) {
        object.set(key, value.value());
    }
}

std::string formatPocoException(const Poco::Exception& exception, const std::string& message)
{
    // The prefix names the logger up to its first NUL, as every log line does.
    return logging::formatLogMessage(std::string_view(logging::defaultLoggerName().c_str()),
        "{} Exception: {} ({}), code={}", message, exception.what(), exception.message(), exception.code());
}

void warnPocoException(const Poco::Exception& exception, const std::string& message) noexcept
{
    // Passed as an argument of "{}", the message may hold braces without their being read as
    // placeholders.
    logging::logWarningWithPocoException(exception, "{}", message);
}

} // namespace zel::problem_reports
