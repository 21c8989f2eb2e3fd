/*
 * Forwards each message of the page to the logging function of the slot's level, keeping no state
 * and doing no filtering of its own.
 */
#include "zel/launcher_frontend/external/launcher_frontend/LogContext.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

namespace zel::launcher_frontend {

LogContext::LogContext(QObject* parent)
    : FrontendContext(parent)
{
}

frontend_contexts::ContextRegistration LogContext::registration()
{
    return {QStringLiteral("log"), this, {}};
}

void LogContext::trace(const QString& message)
{
    // The message is an argument and never the format string, so a page text such as "{0}" is
    // printed as it stands instead of being read as a placeholder. The other slots keep this form.
    logging::logTrace("[JS] {}", message);
}

void LogContext::debug(const QString& message)
{
    logging::logDebug("[JS] {}", message);
}

void LogContext::info(const QString& message)
{
    logging::logInformation("[JS] {}", message);
}

void LogContext::notice(const QString& message)
{
    logging::logNotice("[JS] {}", message);
}

void LogContext::warning(const QString& message)
{
    logging::logWarning("[JS] {}", message);
}

void LogContext::error(const QString& message)
{
    logging::logError("[JS] {}", message);
}

void LogContext::critical(const QString& message)
{
    logging::logCritical("[JS] {}", message);
}

void LogContext::fatal(const QString& message)
{
    logging::logFatal("[JS] {}", message);
}

} // namespace zel::launcher_frontend
