/*
 * Decides whether a named logger may write by a linear search of the configured names; the
 * entries' levels play no part here.
 */
#include "zel/logging/NamedLogger.h"

#include "zel/logging/LoggerConfiguration.h"

namespace zel::logging {

bool isNamedLoggerConfigured(const NamedLogger& logger) noexcept
{
    const std::string_view name = logger.name();
    for (const ConfiguredLogger& configured : configuredLoggers()) {
        if (configured.name == name) {
            return true;
        }
    }
    return false;
}

} // namespace zel::logging
