// A program that installs the crash handler with a callback that sends the crash report to the
// telemetry address it is given, then crashes the way its first argument names. The crash
// handler tests run it as a child and read its standard error, the log file it is given for the
// lines written without the logger (or for the programs' own log set-up, whose channels then
// replace the plain console one), and its end. With --fill-standard-error, standard error is full
// when the crash comes; with --blocked-line besides, another thread's line is blocked for good in
// its write there when the crash comes.
//
//     crash_handling_child <scenario> <telemetry base address> [--fake-clock] [--handling-bound=<seconds>]
//                          [--log-file=<path> | --log-setup=<path>] [--fill-standard-error [--blocked-line]]

#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/ProcessWatch.h"
#include "zel/crash_handling/CrashHandler.h"
#include "zel/crash_handling/CrashReport.h"
#include "zel/crash_handling/PostMortemReports.h"
#include "zel/crash_handling/TestCrashes.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/error_handling/TracedError.h"
#include "zel/log_setup/LogSetup.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/logging/Logging.h"
#include "zel/logging/SignalSafeLines.h"
#include "zel/problem_reports/ProblemReportSender.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkProxy>

#include <Poco/AutoPtr.h>
#include <Poco/ConsoleChannel.h>
#include <Poco/Logger.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace zel;
using namespace std::chrono_literals;
using CrashType = crash_handling::CrashHandler::CrashType;

const std::string gameId = "testGame";

void installSender(const std::string& base)
{
    problem_reports::ProblemReportSender::install(
        true, [base] { return QString::fromStdString(base); }, "master", "ZELlauncher");
}

[[noreturn]] void segmentationFault()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
    std::abort();
}

// Another thread takes standard error's stdio lock and keeps it; the logger's console channel
// writes through it.
[[noreturn]] void segmentationFaultWhileStandardErrorIsHeld()
{
    std::promise<void> held;
    std::thread([&held] {
        ::flockfile(stderr);
        held.set_value();
        for (;;) {
            ::pause();
        }
    }).detach();
    held.get_future().wait();
    segmentationFault();
}

// Standard error is a pipe that nobody reads: it is filled up without blocking, so that each
// later write to it blocks, as on a stopped terminal.
void fillStandardError()
{
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    if (flags < 0 || ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::abort();
    }
    const std::string filler(4096, '.');
    // Whole pages, then single bytes for what a page no longer fits in.
    for (const std::size_t size : {filler.size(), std::size_t{1}}) {
        while (::write(STDERR_FILENO, filler.data(), size) > 0) { }
    }
    if (errno != EAGAIN || ::fcntl(STDERR_FILENO, F_SETFL, flags) != 0) {
        std::abort();
    }
}

// Another thread logs a line that blocks in its write to the full standard error and never
// returns, with whatever locks of the log the line holds.
void blockALineOnStandardError()
{
    std::promise<pid_t> started;
    std::thread([&started] {
        started.set_value(::gettid());
        logging::logInformation("A line that standard error never takes.");
    }).detach();
    if (!test_support::blocksInWriteSoon(started.get_future().get())) {
        std::abort();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::cerr << "usage: crash_handling_child <scenario> <telemetry base address> [--fake-clock] "
                     "[--handling-bound=<seconds>] [--log-file=<path> | --log-setup=<path>] [--fill-standard-error]\n";
        return 2;
    }
    const std::string scenario = argv[1];
    const std::string base = argv[2];
    bool fakeClock = false;
    bool fillsStandardError = false;
    bool blocksALine = false;
    std::string logSetUpFile;
    std::chrono::seconds handlingBound = crash_handling::CrashHandler::defaultHandlingBound;
    for (int index = 3; index < argc; ++index) {
        const std::string_view option(argv[index]);
        fakeClock = fakeClock || option == "--fake-clock";
        fillsStandardError = fillsStandardError || option == "--fill-standard-error";
        blocksALine = blocksALine || option == "--blocked-line";
        if (option.starts_with("--log-setup=")) {
            logSetUpFile = option.substr(12);
        }
        if (option.starts_with("--handling-bound=")) {
            handlingBound = std::chrono::seconds(std::stoi(std::string(option.substr(17))));
        }
        if (option.starts_with("--log-file=")) {
            logging::setLogFileOfSignalSafeLines(option.substr(11));
        }
    }

    if (logSetUpFile.empty()) {
        logging::setDefaultLoggerName("zel-launcher");
        Poco::Logger& logger = Poco::Logger::get("zel-launcher");
        logger.setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::ConsoleChannel(std::cerr)));
        logger.setLevel(Poco::Message::PRIO_TRACE);
    } else {
        service_library::configureLogging("zel-launcher", logSetUpFile, "1.0.0", "now", {}, 8, 1, 10);
    }

    QCoreApplication application(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // Each read moves the clock a second on, so that the 10 s wait runs out at once.
    static test_support::FakeSteadyClock clock;
    clock.setStepPerRead(1s);
    const fundamentals::SteadyClock& waitClock
        = fakeClock ? static_cast<const fundamentals::SteadyClock&>(clock) : fundamentals::processSteadyClock();

    static bool crashInsideCallback = scenario == "crash-inside-callback";
    // The callback reads the launcher's data folder, as the report sender's set-up of the programs does.
    static const bool callbackNamesDataFolder = scenario == "crash-while-naming-a-folder";
    crash_handling::logInstallResult(crash_handling::CrashHandler::instance().install(
        [&waitClock](CrashType type, const std::string& message, const fundamentals::Optional<std::string>& trace) {
            if (callbackNamesDataFolder) {
                (void)environment::launcherDataDirectory();
            }
            if (crashInsideCallback) {
                crashInsideCallback = false;
                std::raise(SIGILL);
            }
            crash_handling::sendCrashReport(type, message, trace, gameId, {}, waitClock);
        },
        handlingBound));

    if (scenario == "late-sender") {
        crash_handling::setSenderInstaller(
            [base](bool enabled, const fundamentals::Optional<file_system::Path>& caBundle) {
                logging::logInformation("Installing a sender, enabled {}, CA bundle {}.", enabled,
                    caBundle.hasValue() ? caBundle.value().text() : std::string("none"));
                installSender(base);
            });
        throw std::runtime_error("Failure before any sender.");
    }
    installSender(base);
    if (fillsStandardError) {
        fillStandardError();
    }
    if (fillsStandardError && blocksALine) {
        blockALineOnStandardError();
    }

    if (scenario == "crash-while-naming-a-folder") {
        // A program setting itself up with no folder for its data: the exception finds no handler,
        // so the handler runs while the folder's static is still being built on this thread.
        crash_handling::CrashHandler::instance().beginSetUp();
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        (void)environment::launcherDataDirectory();
        return 0;
    }
    if (scenario == "standard-exception") {
        throw std::runtime_error("Unhandled failure.");
    }
    if (scenario == "terminate") {
        std::terminate();
    }
    if (scenario == "traced-error") {
        throw error_handling::TracedError("Traced failure.");
    }
    if (scenario == "segmentation-fault") {
        segmentationFault();
    }
    if (scenario == "crash-signal") {
        crash_handling::crashSignal();
    }
    if (scenario == "crash-exception") {
        crash_handling::crashException();
    }
    if (scenario == "segmentation-fault-while-standard-error-is-held") {
        segmentationFaultWhileStandardErrorIsHeld();
    }
    if (scenario == "segmentation-fault-with-standard-error-full") {
        fillStandardError();
        segmentationFault();
    }
    if (scenario == "crash-inside-callback") {
        std::raise(SIGSEGV);
        logging::logInformation("Returned from the raise.");
        return 0;
    }
    if (scenario == "worker-segmentation-fault") {
        // The main thread runs its event loop and posts what the crashing worker queues.
        std::thread worker;
        QTimer::singleShot(0, [&worker] { worker = std::thread(segmentationFault); });
        return QCoreApplication::exec();
    }
    if (scenario == "crash-under-sender-lock") {
        // The crash comes inside a value provider, while this thread holds the sender's lock.
        problem_reports::ProblemReportSender::instance()->registerValueProvider("X-Crash", [] {
            std::raise(SIGSEGV);
            return fundamentals::Optional<std::string>();
        });
        const crash_handling::internals::UnknownPostMortemReport report("plain", {}, gameId);
        problem_reports::ProblemReportSender::instance()->scheduleReport(report);
        logging::logInformation("Scheduling returned.");
        return 0;
    }
    std::cerr << "unknown scenario " << scenario << '\n';
    return 2;
}
