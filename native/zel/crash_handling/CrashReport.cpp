#include "zel/crash_handling/CrashReport.h"

#include "zel/crash_handling/PostMortemReports.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/clocks/WaitUntil.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <chrono>
#include <memory>
#include <mutex>

namespace zel::crash_handling {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds reportWaitTimeout{10};
constexpr std::chrono::milliseconds reportPollInterval{10};
constexpr int eventProcessingMilliseconds = 100;
constexpr std::chrono::milliseconds senderLockBound{1000};

// Guards the installer; taken only for a copy, never while the installer runs.
std::mutex& installerLock()
{
    static std::mutex lock;
    return lock;
}

SenderInstaller& installerSlot()
{
    static SenderInstaller installer;
    return installer;
}

void installSender(const fundamentals::Optional<file_system::Path>& caBundle)
{
    SenderInstaller installer;
    {
        const std::lock_guard lock(installerLock());
        installer = installerSlot();
    }
    if (!installer) {
        throw error_handling::TracedError("No problem report sender is installed, nor a way to install one.");
    }
    installer(true, caBundle);
}

[[nodiscard]] std::unique_ptr<PostMortemType> makeReport(CrashHandler::CrashType type, std::string failureReason,
    fundamentals::Optional<std::string> stackTrace, std::string gameId)
{
    switch (type) {
    case CrashHandler::CrashType::Exception:
        return std::make_unique<internals::ExceptionPostMortemReport>(
            std::move(failureReason), std::move(stackTrace), std::move(gameId));
    case CrashHandler::CrashType::Signal:
        return std::make_unique<internals::SignalPostMortemReport>(
            std::move(failureReason), std::move(stackTrace), std::move(gameId));
    case CrashHandler::CrashType::Unknown:
        return std::make_unique<internals::UnknownPostMortemReport>(
            std::move(failureReason), std::move(stackTrace), std::move(gameId));
    }
    return std::make_unique<internals::UnknownPostMortemReport>(
        "Crash type was not specified! " + failureReason, std::move(stackTrace), std::move(gameId));
}

} // namespace

void setSenderInstaller(SenderInstaller installer)
{
    const std::lock_guard lock(installerLock());
    installerSlot() = std::move(installer);
}

void sendCrashReport(CrashHandler::CrashType type, std::string failureReason,
    fundamentals::Optional<std::string> stackTrace, std::string gameId,
    const fundamentals::Optional<file_system::Path>& caBundle) noexcept
{
    sendCrashReport(type, std::move(failureReason), std::move(stackTrace), std::move(gameId), caBundle,
        fundamentals::processSteadyClock());
}

void sendCrashReport(CrashHandler::CrashType type, std::string failureReason,
    fundamentals::Optional<std::string> stackTrace, std::string gameId,
    const fundamentals::Optional<file_system::Path>& caBundle, const fundamentals::SteadyClock& clock) noexcept
{
    try {
        // The crash may have come while this thread held the sender's lock (inside a value
        // provider, say); every sender call below would then wait for ever.
        if (!problem_reports::ProblemReportSender::isLockFreeWithin(senderLockBound)) {
            throw error_handling::TracedError("The problem report sender's lock could not be taken.");
        }
        if (problem_reports::ProblemReportSender::instance() == nullptr) {
            installSender(caBundle);
        }
        problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
        if (sender == nullptr) {
            throw error_handling::TracedError("No problem report sender is installed.");
        }
        {
            const std::unique_ptr<PostMortemType> report = makeReport(type, failureReason, stackTrace, gameId);
            sender->scheduleReport(*report);
        }
        // The events deliver the sender's queued post and its network traffic when the crash came
        // on the sender's own thread; a report still waiting for its post counts as outstanding,
        // since a crash on another thread leaves the post to the sender's thread.
        fundamentals::waitUntil(
            [sender] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, eventProcessingMilliseconds);
                return !sender->hasReportsInFlight();
            },
            clock, reportPollInterval, reportWaitTimeout);
    } catch (const std::exception& exception) {
        logging::logError("Failed to send crash report type '{}' for '{}' due to '{}'. {}", type, gameId, failureReason,
            exception.what());
    }
}

} // namespace zel::crash_handling
