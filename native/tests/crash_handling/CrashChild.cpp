// A program that installs the crash handler with a callback that sends the crash report to the
// telemetry address it is given, then crashes the way its first argument names. The crash
// handler tests run it as a child and read its standard error, the log file it is given for the
// lines written without the logger (or for the programs' own log set-up, whose channels then
// replace the plain console one), and its end. With --fill-standard-error, standard error is full
// when the crash comes; with --blocked-line besides, another thread's line is blocked for good in
// its write there when the crash comes. With --terminal-stops-background-writes, standard error is
// a terminal that stops a background job's writes (`stty tostop`) when the crash comes. With
// --background-job-of, this process leads a new session on that terminal, as a shell does, and runs
// the rest of the command line as a background job there.
//
//     crash_handling_child <scenario> <telemetry base address> [--fake-clock] [--handling-bound=<seconds>]
//                          [--log-file=<path> | --log-setup=<path>] [--fill-standard-error [--blocked-line]]
//                          [--terminal-stops-background-writes] [--background-job-of=<terminal>]

#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/ProcessWatch.h"
#include "tests/support/real_fault/Faults.h"
#include "zel/crash_handling/CrashHandler.h"
#include "zel/crash_handling/CrashReport.h"
#include "zel/crash_handling/PostMortemReports.h"
#include "zel/crash_handling/TestCrashes.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/error_handling/TracedError.h"
#include "zel/http/BearerPlugins.h"
#include "zel/log_setup/LogSetup.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/logging/Logging.h"
#include "zel/logging/SignalSafeLines.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/threads/ThreadStart.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtCore/QtGlobal>
#include <QtNetwork/QNetworkProxy>

#include <Poco/AutoPtr.h>
#include <Poco/ConsoleChannel.h>
#include <Poco/Logger.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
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
    test_support::writeThroughANullPointer();
}

// Two threads fault at one moment, as two users of one bad pointer do: with the same signal, or the
// second with SIGILL.
void faultOnTwoThreadsAtOnce(bool sameSignal)
{
    static test_support::FaultMeeting meeting(2);
    std::thread([] { meeting.faultTogether(SIGSEGV); }).detach();
    std::thread([sameSignal] { meeting.faultTogether(sameSignal ? SIGSEGV : SIGILL); }).detach();
}

// The main thread runs its event loop meanwhile.
int twoThreadsFaultAtOnce(bool sameSignal)
{
    faultOnTwoThreadsAtOnce(sameSignal);
    return QCoreApplication::exec();
}

// The main thread is still setting up, and would end the process with a status of its own.
int twoThreadsFaultAtOnceWhileSettingUp()
{
    faultOnTwoThreadsAtOnce(true);
    std::this_thread::sleep_for(10s);
    logging::logInformation("The work after the crash ended.");
    return 3;
}

// Eight threads fault at one moment, with SIGSEGV and SIGILL in turn, while the main thread runs its
// event loop: whichever claims the handling, the thread that arms the deadline may be another.
int eightThreadsFaultAtOnce()
{
    static test_support::FaultMeeting meeting(8);
    for (int index = 0; index < 8; ++index) {
        std::thread([index] { meeting.faultTogether(index % 2 == 0 ? SIGSEGV : SIGILL); }).detach();
    }
    return QCoreApplication::exec();
}

// The main thread's stack overflows while it runs its event loop.
int mainThreadStackOverflow()
{
    QTimer::singleShot(0, [] { test_support::overflowTheMainThreadsStack(); });
    return QCoreApplication::exec();
}

// How the thread whose stack overflows was started.
enum class ThreadStart {
    // As the programs start theirs, with an alternate signal stack.
    TheProgramsOwn,
    // With none, as Qt and the web engine start theirs.
    Bare,
};

// The main thread runs its event loop and posts the crash's report.
int threadStackOverflow(ThreadStart start)
{
    std::thread thread;
    QTimer::singleShot(0, [&thread, start] {
        thread = start == ThreadStart::TheProgramsOwn
            ? threads::startThread("Overflowing", test_support::overflowTheStack)
            : std::thread(test_support::overflowTheStack);
    });
    return QCoreApplication::exec();
}

// Where a store of a started thread found nothing mapped, for the crash's callback to map.
std::atomic<std::uintptr_t> g_addressToMap{0};

// A thread the program started stores where nothing is mapped, and the crash's callback maps that
// address; the main thread runs its event loop and posts the report. Should the handler return to
// the store, it succeeds and the program ends with 3.
int faultWhoseAddressTheCallbackMaps(test_support::MappedFault fault)
{
    QTimer::singleShot(0, [fault] {
        threads::startThread("Storing", [fault] {
            const std::uintptr_t address = test_support::addressWithNothingMapped(fault);
            g_addressToMap = address;
            test_support::storeWhereNothingIsMapped(fault, address);
            logging::logInformation("The work after the crash ended.");
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(3); });
        }).detach();
    });
    return QCoreApplication::exec();
}

// Another process sends SIGSEGV to this thread, the one handling a crash, as `kill -SEGV` reaches
// it; once its handler has returned, another thread faults for real, and waits for the handling.
void killedFromOutsideBesideAFault()
{
    const pid_t process = ::getpid();
    const pid_t thread = ::gettid();
    const pid_t killer = ::fork();
    if (killer == 0) {
        ::syscall(SYS_tgkill, process, thread, SIGSEGV);
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(killer, &status, 0) < 0 && errno == EINTR) { }
    static std::atomic<bool> faulting{false};
    std::thread([] {
        faulting = true;
        segmentationFault();
    }).detach();
    while (!faulting.load()) { }
    // Where the fault found its signal's default action, the process has ended by now.
    std::this_thread::sleep_for(200ms);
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

// Standard error is a pipe or a terminal that nobody reads: it is filled up without blocking, so
// that each later write to it blocks, as on a stopped terminal.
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
    // A terminal nobody reads often says soon that it takes more again, though a write of a few
    // kilobytes would block: the crash comes then, or a little later when it does not.
    pollfd terminal{STDERR_FILENO, POLLOUT, 0};
    if (::isatty(STDERR_FILENO) == 1) {
        (void)::poll(&terminal, 1, 1000);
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

// Sets `tostop` on the terminal that standard error is, from a background job, which may change it
// only with SIGTTOU held back: from now on the system stops this process at a write there.
void stopBackgroundWritesOfTheTerminal()
{
    sigset_t terminalStop;
    sigemptyset(&terminalStop);
    sigaddset(&terminalStop, SIGTTOU);
    sigset_t previous;
    termios settings{};
    if (::pthread_sigmask(SIG_BLOCK, &terminalStop, &previous) != 0 || ::tcgetattr(STDERR_FILENO, &settings) != 0) {
        std::abort();
    }
    settings.c_lflag |= TOSTOP;
    if (::tcsetattr(STDERR_FILENO, TCSANOW, &settings) != 0
        || ::pthread_sigmask(SIG_SETMASK, &previous, nullptr) != 0) {
        std::abort();
    }
}

// Runs the command line as a background job of the terminal, as a shell with job control does:
// this process leads a new session whose controlling terminal it is, and the job runs in a process
// group of its own with the terminal as its standard error. Ends as the job ends; a job that the
// system stops is killed, and this process says so and exits with 3. 77 where the machine does not
// let it make the session.
int runAsBackgroundJob(const char* terminalPath, std::vector<char*> arguments)
{
    arguments.push_back(nullptr);
    const int terminal = ::setsid() < 0 ? -1 : ::open(terminalPath, O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) {
        std::cerr << "no session on the terminal " << terminalPath << ": " << errno << '\n';
        return 77;
    }
    const pid_t job = ::fork();
    if (job == 0) {
        if (::setpgid(0, 0) != 0 || ::dup2(terminal, STDERR_FILENO) < 0) {
            ::_exit(76);
        }
        ::execv("/proc/self/exe", arguments.data());
        ::_exit(75);
    }
    int status = 0;
    while (::waitpid(job, &status, WUNTRACED) < 0) {
        if (errno != EINTR) {
            return 74;
        }
    }
    if (WIFSTOPPED(status)) {
        std::cerr << "The background job was stopped by signal " << WSTOPSIG(status) << ".\n";
        ::kill(job, SIGKILL);
        (void)::waitpid(job, &status, 0);
        return 3;
    }
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 73;
}

struct Options {
    std::string scenario;
    std::string base;
    bool fakeClock = false;
    bool fillsStandardError = false;
    bool blocksALine = false;
    bool stopsBackgroundWrites = false;
    std::string logSetUpFile;
    std::chrono::seconds handlingBound = crash_handling::CrashHandler::defaultHandlingBound;
};

Options parseOptions(int argc, char* argv[])
{
    Options options;
    options.scenario = argv[1];
    options.base = argv[2];
    for (int index = 3; index < argc; ++index) {
        const std::string_view option(argv[index]);
        options.fakeClock = options.fakeClock || option == "--fake-clock";
        options.fillsStandardError = options.fillsStandardError || option == "--fill-standard-error";
        options.blocksALine = options.blocksALine || option == "--blocked-line";
        options.stopsBackgroundWrites = options.stopsBackgroundWrites || option == "--terminal-stops-background-writes";
        if (option.starts_with("--log-setup=")) {
            options.logSetUpFile = option.substr(12);
        }
        if (option.starts_with("--handling-bound=")) {
            options.handlingBound = std::chrono::seconds(std::stoi(std::string(option.substr(17))));
        }
        if (option.starts_with("--log-file=")) {
            logging::setLogFileOfSignalSafeLines(option.substr(11));
        }
    }
    return options;
}

void setUpLog(const Options& options)
{
    if (options.logSetUpFile.empty()) {
        logging::setDefaultLoggerName("zel-launcher");
        Poco::Logger& logger = Poco::Logger::get("zel-launcher");
        logger.setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::ConsoleChannel(std::cerr)));
        logger.setLevel(Poco::Message::PRIO_TRACE);
    } else {
        service_library::configureLogging("zel-launcher", options.logSetUpFile, "1.0.0", "now", {}, 8, 1, 10);
    }
}

// What the crash callback does besides sending the report.
enum class CallbackExtra {
    None,
    // Raises a crash signal on its own thread, once.
    CrashesInside,
    // Faults for real on its own thread, once.
    FaultsInside,
    // Reads the launcher's data folder, as the report sender's set-up of the programs does.
    NamesTheDataFolder,
    // Qt says something, as the web engine may while the report's wait runs the event loop.
    QtMessage,
    // Another process sends SIGSEGV to its thread, then another thread faults, once.
    KilledFromOutsideBesideAFault,
    // Says which crash it handles and never ends, so that the deadline ends the process.
    HoldsTheHandling,
    // Maps the address where a store found nothing mapped, as the handling's own allocations may.
    MapsTheFaultAddress,
};

void installCrashHandler(CallbackExtra extra, const Options& options)
{
    // Each read moves the clock a second on, so that the 10 s wait runs out at once.
    static test_support::FakeSteadyClock clock;
    clock.setStepPerRead(1s);
    const fundamentals::SteadyClock& waitClock
        = options.fakeClock ? static_cast<const fundamentals::SteadyClock&>(clock) : fundamentals::processSteadyClock();
    static bool crashesInside = extra == CallbackExtra::CrashesInside;
    static bool faultsInside = extra == CallbackExtra::FaultsInside;
    static bool killedFromOutside = extra == CallbackExtra::KilledFromOutsideBesideAFault;
    crash_handling::logInstallResult(crash_handling::CrashHandler::instance().install(
        [&waitClock, extra](
            CrashType type, const std::string& message, const fundamentals::Optional<std::string>& trace) {
            if (extra == CallbackExtra::NamesTheDataFolder) {
                (void)environment::launcherDataDirectory();
            }
            if (extra == CallbackExtra::QtMessage) {
                qWarning("A message of Qt's while the crash is handled.");
            }
            if (crashesInside) {
                crashesInside = false;
                std::raise(SIGILL);
            }
            if (faultsInside) {
                faultsInside = false;
                segmentationFault();
            }
            if (killedFromOutside) {
                killedFromOutside = false;
                killedFromOutsideBesideAFault();
            }
            if (extra == CallbackExtra::MapsTheFaultAddress
                && !test_support::mapThePageOf(g_addressToMap.exchange(0))) {
                std::abort();
            }
            if (extra == CallbackExtra::HoldsTheHandling) {
                logging::logInformation("Holding the handling of {}.", message);
                for (;;) {
                    ::pause();
                }
            }
            crash_handling::sendCrashReport(type, message, trace, gameId, {}, waitClock);
        },
        options.handlingBound));
}

// A crash before any sender is installed: the handling installs one through the programs' set-up.
[[noreturn]] void crashBeforeAnySender(const Options& options)
{
    crash_handling::setSenderInstaller(
        [base = options.base](bool enabled, const fundamentals::Optional<file_system::Path>& caBundle) {
            logging::logInformation("Installing a sender, enabled {}, CA bundle {}.", enabled,
                caBundle.hasValue() ? caBundle.value().text() : std::string("none"));
            installSender(base);
        });
    throw std::runtime_error("Failure before any sender.");
}

// A program setting itself up with no folder for its data: the exception finds no handler, so the
// handler runs while the folder's static is still being built on this thread.
int crashWhileNamingAFolder()
{
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    (void)environment::launcherDataDirectory();
    return 0;
}

// The main thread runs its event loop and posts what the crashing worker queues.
int workerSegmentationFault()
{
    std::thread worker;
    QTimer::singleShot(0, [&worker] { worker = std::thread(segmentationFault); });
    return QCoreApplication::exec();
}

// Another thread faults while this one carries on with the program's work and ends it with a
// status of its own, unless the crash has ended the process first.
int workerSegmentationFaultBesideWork()
{
    std::thread(segmentationFault).join();
    logging::logInformation("The work after the crash ended.");
    return 3;
}

int crashInsideCallback()
{
    std::raise(SIGSEGV);
    logging::logInformation("Returned from the raise.");
    return 0;
}

// The crash comes inside a value provider, while this thread holds the sender's lock.
int crashUnderSenderLock()
{
    problem_reports::ProblemReportSender::instance()->registerValueProvider("X-Crash", [] {
        std::raise(SIGSEGV);
        return fundamentals::Optional<std::string>();
    });
    const crash_handling::internals::UnknownPostMortemReport report("plain", {}, gameId);
    problem_reports::ProblemReportSender::instance()->scheduleReport(report);
    logging::logInformation("Scheduling returned.");
    return 0;
}

// Another thread throws while this one is still setting up. Should the crash handler's terminate
// return there, this thread ends the set-up before the abort that follows it comes.
[[noreturn]] void exceptionOnAnotherThreadWhileSettingUp()
{
    static std::promise<void> terminateReturned;
    static std::promise<void> setUpEnded;
    std::set_terminate([] {
        crash_handling::CrashHandler::onTerminate();
        terminateReturned.set_value();
        setUpEnded.get_future().wait();
    });
    std::thread([] { throw std::runtime_error("Failure on another thread."); }).detach();
    terminateReturned.get_future().wait();
    crash_handling::CrashHandler::instance().endSetUp();
    setUpEnded.set_value();
    for (;;) {
        ::pause();
    }
}

// A crash handed on while setting up writes its line; once the set-up has ended, another thread
// faults.
int faultAfterASetUpCrashsLine()
{
    crash_handling::CrashHandler& handler = crash_handling::CrashHandler::instance();
    handler.triggerCrashHandling(CrashType::Exception, "An earlier failure.", {});
    handler.endSetUp();
    std::thread(segmentationFault).join();
    logging::logInformation("The work after the crash ended.");
    return 3;
}

// How far the handler's install has gone when the crash comes.
enum class Installed {
    Whole,
    // Its first step, the terminate handler, with the signals' handlers as beginSetUp left them.
    TerminateHandler,
    // The terminate handler, after an install that stopped before SIGABRT's handler.
    TerminateHandlerWithoutAbortsHandler,
    // The first signal handler that beginSetUp sets, the others and the terminate handler still
    // the system's.
    FirstSignalHandler,
};

struct Scenario {
    std::string_view name;
    // Crashes, or answers the exit status of a process that the crash left running.
    std::function<int(const Options&)> crash;
    CallbackExtra callback = CallbackExtra::None;
    // The handler is being set up from the start (CrashHandler::beginSetUp), so the log file is
    // named while it is.
    bool whileSettingUp = false;
    // Crashes before a sender is installed and standard error is made ready.
    bool beforeSender = false;
    Installed installed = Installed::Whole;
};

template <typename Crash>
std::function<int(const Options&)> crashing(Crash crash)
{
    return [crash](const Options&) -> int {
        crash();
        return 0;
    };
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table{
        {"late-sender", [](const Options& options) -> int { crashBeforeAnySender(options); }, CallbackExtra::None,
            false, true},
        {"crash-while-naming-a-folder", [](const Options&) { return crashWhileNamingAFolder(); },
            CallbackExtra::NamesTheDataFolder, true},
        {"standard-exception", crashing([] { throw std::runtime_error("Unhandled failure."); })},
        {"standard-exception-with-a-qt-message", crashing([] { throw std::runtime_error("Unhandled failure."); }),
            CallbackExtra::QtMessage},
        {"long-standard-exception",
            crashing([] { throw std::runtime_error("A failure with a long text: " + std::string(6000, 'x')); })},
        {"terminate", crashing([] { std::terminate(); })},
        {"traced-error", crashing([] { throw error_handling::TracedError("Traced failure."); })},
        {"segmentation-fault", crashing(segmentationFault)},
        {"crash-signal", crashing(crash_handling::crashSignal)},
        {"crash-exception", crashing(crash_handling::crashException)},
        {"segmentation-fault-while-standard-error-is-held", crashing(segmentationFaultWhileStandardErrorIsHeld)},
        {"segmentation-fault-with-standard-error-full", crashing([] {
             fillStandardError();
             segmentationFault();
         })},
        {"crash-inside-callback", [](const Options&) { return crashInsideCallback(); }, CallbackExtra::CrashesInside},
        {"worker-segmentation-fault", [](const Options&) { return workerSegmentationFault(); }},
        {"crash-under-sender-lock", [](const Options&) { return crashUnderSenderLock(); }},
        {"worker-segmentation-fault-while-setting-up",
            [](const Options&) { return workerSegmentationFaultBesideWork(); }, CallbackExtra::None, true},
        {"exception-while-installing", crashing([] { throw std::runtime_error("Failure while installing."); }),
            CallbackExtra::None, true, false, Installed::TerminateHandler},
        {"abort-while-installing", crashing([] { std::abort(); }), CallbackExtra::None, true, false,
            Installed::TerminateHandler},
        {"exception-after-a-refused-install",
            crashing([] { throw std::runtime_error("Failure after a refused install."); }), CallbackExtra::None, true,
            false, Installed::TerminateHandlerWithoutAbortsHandler},
        {"abort-after-the-first-signal-handler", crashing([] { std::abort(); }), CallbackExtra::None, true, false,
            Installed::FirstSignalHandler},
        {"exception-after-the-first-signal-handler",
            crashing([] { throw std::runtime_error("Failure after the first signal handler."); }), CallbackExtra::None,
            true, false, Installed::FirstSignalHandler},
        {"exception-on-another-thread-while-setting-up", crashing(exceptionOnAnotherThreadWhileSettingUp),
            CallbackExtra::None, true},
        {"fault-after-a-set-up-crashs-line", [](const Options&) { return faultAfterASetUpCrashsLine(); },
            CallbackExtra::None, true},
        {"two-threads-segmentation-fault", [](const Options&) { return twoThreadsFaultAtOnce(true); }},
        {"two-threads-segmentation-fault-and-illegal-instruction",
            [](const Options&) { return twoThreadsFaultAtOnce(false); }},
        {"two-threads-segmentation-fault-while-setting-up",
            [](const Options&) { return twoThreadsFaultAtOnceWhileSettingUp(); }, CallbackExtra::None, true},
        {"fault-inside-callback", crashing(segmentationFault), CallbackExtra::FaultsInside},
        {"killed-from-outside-beside-a-fault", crashing(segmentationFault),
            CallbackExtra::KilledFromOutsideBesideAFault},
        {"eight-threads-fault-with-a-held-handling", [](const Options&) { return eightThreadsFaultAtOnce(); },
            CallbackExtra::HoldsTheHandling},
        {"main-thread-stack-overflow", [](const Options&) { return mainThreadStackOverflow(); }},
        {"started-thread-stack-overflow",
            [](const Options&) { return threadStackOverflow(ThreadStart::TheProgramsOwn); }},
        {"bare-thread-stack-overflow", [](const Options&) { return threadStackOverflow(ThreadStart::Bare); }},
        {"store-into-a-freed-heap-block-the-callback-maps",
            [](const Options&) { return faultWhoseAddressTheCallbackMaps(test_support::MappedFault::FreedHeapBlock); },
            CallbackExtra::MapsTheFaultAddress},
        {"store-to-an-unmapped-address-the-callback-maps",
            [](const Options&) { return faultWhoseAddressTheCallbackMaps(test_support::MappedFault::UnmappedAddress); },
            CallbackExtra::MapsTheFaultAddress},
        {"stack-frame-too-large-whose-address-the-callback-maps",
            [](const Options&) {
                return faultWhoseAddressTheCallbackMaps(test_support::MappedFault::StackFrameTooLarge);
            },
            CallbackExtra::MapsTheFaultAddress},
    };
    return table;
}

// Crashes with the handler's install gone only as far as the scenario says.
int installPartly(Installed installed, const Scenario& scenario, const Options& options)
{
    if (installed == Installed::FirstSignalHandler) {
        const auto& handled = crash_handling::CrashHandler::handledSignals;
        std::for_each(handled.begin() + 1, handled.end(), [](int signalNumber) { std::signal(signalNumber, SIG_DFL); });
        return scenario.crash(options);
    }
    (void)std::set_terminate(&crash_handling::CrashHandler::onTerminate);
    if (installed == Installed::TerminateHandlerWithoutAbortsHandler) {
        (void)std::signal(SIGABRT, SIG_DFL);
    }
    return scenario.crash(options);
}

// Standard error as the options ask for it when the crash comes.
void prepareStandardError(const Options& options)
{
    if (options.fillsStandardError) {
        fillStandardError();
    }
    if (options.fillsStandardError && options.blocksALine) {
        blockALineOnStandardError();
    }
    if (options.stopsBackgroundWrites) {
        stopBackgroundWritesOfTheTerminal();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    constexpr std::string_view backgroundJob = "--background-job-of=";
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]).starts_with(backgroundJob)) {
            std::vector<char*> arguments(argv, argv + argc);
            arguments.erase(arguments.begin() + index);
            return runAsBackgroundJob(argv[index] + backgroundJob.size(), arguments);
        }
    }
    const auto scenario = argc < 3 ? scenarios().end()
                                   : std::find_if(scenarios().begin(), scenarios().end(),
                                       [argv](const Scenario& each) { return each.name == argv[1]; });
    if (scenario == scenarios().end()) {
        std::cerr << "usage: crash_handling_child <scenario> <telemetry base address> [--fake-clock] "
                     "[--handling-bound=<seconds>] [--log-file=<path> | --log-setup=<path>] [--fill-standard-error "
                     "[--blocked-line]] [--terminal-stops-background-writes] [--background-job-of=<terminal>]\n";
        return 2;
    }
    const Options options = parseOptions(argc, argv);
    if (scenario->whileSettingUp) {
        crash_handling::CrashHandler::instance().beginSetUp();
    }
    setUpLog(options);
    QCoreApplication application(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // As both programs set Qt's network up: loading the bearer plugins with the report's first
    // network manager would wait for the dynamic linker while a stack trace's debug information
    // is read.
    http::keepBearerPluginsOut();
    if (scenario->installed != Installed::Whole) {
        return installPartly(scenario->installed, *scenario, options);
    }
    installCrashHandler(scenario->callback, options);
    if (!scenario->beforeSender) {
        installSender(options.base);
        prepareStandardError(options);
    }
    return scenario->crash(options);
}
