/*
 * Holds the logging settings in function-local statics, built at first use, so that code running
 * during another file's static initialisation finds them constructed. The getters return
 * references to the live objects, which a later set changes in place.
 */
#include "zel/logging/LoggerConfiguration.h"

#include <utility>

namespace zel::logging {
namespace {

std::string& defaultLoggerNameStorage()
{
    static std::string name = "Default";
    return name;
}

std::vector<ConfiguredLogger>& configuredLoggersStorage()
{
    static std::vector<ConfiguredLogger> loggers;
    return loggers;
}

} // namespace

const std::string& defaultLoggerName() noexcept
{
    return defaultLoggerNameStorage();
}

void setDefaultLoggerName(std::string name)
{
    defaultLoggerNameStorage() = std::move(name);
}

const std::vector<ConfiguredLogger>& configuredLoggers() noexcept
{
    return configuredLoggersStorage();
}

void setConfiguredLoggers(std::vector<ConfiguredLogger> loggers)
{
    configuredLoggersStorage() = std::move(loggers);
}

} // namespace zel::logging
