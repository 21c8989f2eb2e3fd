#include "zel/updater/CrashHandlingSetUp.h"

#include "zel/crash_handling/CrashHandler.h"
#include "zel/crash_handling/CrashReport.h"
#include "zel/crash_handling/TestCrashes.h"
#include "zel/logging/Logging.h"
#include "zel/problem_report_setup/ProblemReportSenderSetUp.h"
#include "zel/updater/ProblemReportsSetUp.h"

#include <QtCore/QCoreApplication>

#include <exception>
#include <new>

#include <memory>
#include <utility>

namespace zel::updater {

void emergencyCrashReportSending(int& argc, char** argv, crash_handling::CrashHandler::CrashType type,
    const std::string& failureReason, const fundamentals::Optional<std::string>& stackTrace)
{
    // The report waits for its reply while processing Qt events, so a crash before the
    // application exists needs one of its own for the duration of the call.
    std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        logging::logDebug("Creating QCoreApplication to send crash report.");
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Unlike the launcher, the updater starts nothing after a crash.
    crash_handling::sendCrashReport(
        type, failureReason, stackTrace, std::string(), environment::problemReportCaBundle());
}

std::error_code installCrashHandling(int& argc, char** argv) noexcept
{
    try {
        // A crash before main sets the sender up still gets one.
        crash_handling::setSenderInstaller(&installProblemReportSender);
        return crash_handling::CrashHandler::instance().install(
            [&argc, argv](crash_handling::CrashHandler::CrashType type, const std::string& failureReason,
                const fundamentals::Optional<std::string>& stackTrace) {
                emergencyCrashReportSending(argc, argv, type, failureReason, stackTrace);
            });
    } catch (const std::bad_alloc&) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
}

void runCrashTestIfAsked(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QStringLiteral("--launcher-crash-exception")) {
            crash_handling::crashException();
        }
        if (argument == QStringLiteral("--launcher-crash-signal")) {
            crash_handling::crashSignal();
        }
    }
}

} // namespace zel::updater
