#include "zel/crash_handling/CrashQtMessages.h"

#include "zel/logging/CrashLogging.h"
#include "zel/logging/Logging.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <atomic>
#include <string>

namespace zel::crash_handling {
namespace {

// The handler before this one; null while this one is not installed.
std::atomic<QtMessageHandler> g_previousHandler{nullptr};

void logQtMessage(QtMsgType type, const std::string& message) noexcept
{
    switch (type) {
    case QtDebugMsg:
        logging::logDebug("Qt: {}", message);
        return;
    case QtInfoMsg:
        logging::logInformation("Qt: {}", message);
        return;
    case QtWarningMsg:
        logging::logWarning("Qt: {}", message);
        return;
    case QtCriticalMsg:
        logging::logCritical("Qt: {}", message);
        return;
    case QtFatalMsg:
        logging::logFatal("Qt: {}", message);
        return;
    }
    logging::logWarning("Qt: {}", message);
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QtMessageHandler previous = g_previousHandler.load();
    // Null only while the handler is being put back.
    if (logging::crashLoggingActive() || previous == nullptr) {
        logQtMessage(type, message.toStdString());
        return;
    }
    previous(type, context, message);
}

} // namespace

void routeQtMessagesWhileCrashing() noexcept
{
    if (g_previousHandler.load() != nullptr) {
        return;
    }
    // Qt answers its own default handler when none was installed.
    g_previousHandler.store(qInstallMessageHandler(&onQtMessage));
}

void restoreQtMessages() noexcept
{
    const QtMessageHandler previous = g_previousHandler.exchange(nullptr);
    if (previous != nullptr) {
        (void)qInstallMessageHandler(previous);
    }
}

} // namespace zel::crash_handling
