/*
 * Runs the updater from a periodic timer in two chained steps: a BackgroundPrefetch run and, if
 * that ends with Successful, a BackgroundNormal run of the prefetched copy. The launcher's signals
 * bring each outcome back to the handlers, which start the second step or tell the scheduler's own
 * receivers the result. The running flag and the current strategy describe the run between launch
 * and handler, and the time of the last check holds back launches that come too early. A separate
 * function runs the updater at once for a caller, outside the timer and its checks.
 */
#include "zel/updater_metadata/UpdateScheduler.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/http/InternetConnection.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/process_launching/Argument.h"
#include "zel/process_launching/ProcessError.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/scheduling/SleepController.h"
#include "zel/updater_metadata/LaunchingUpdaterFailedReport.h"
#include "zel/updater_metadata/UpdateFailureReason.h"

#include <Poco/Exception.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

namespace zel::updater_metadata {

namespace {

using process_launching::SuccessRange;
using std::chrono::seconds;

constexpr const char* checkTimerName = "System Self-update Check";

// Emits through the callable; an exception out of a directly connected receiver is logged and
// goes no further.
template <typename Emitter>
void runWrapped(const char* name, Emitter&& emitter) noexcept
{
    // The function is noexcept, so an exception that left it would end the process; that is why
    // the last handler takes any type.
    try {
        emitter();
    } catch (const Poco::Exception& error) {
        // Poco::Exception derives from std::exception, so its handler has to stand first or the
        // name and display text would be lost.
        logging::logFatal("Error in wrapper '{}': {} ({})", name, error.name(), error.displayText());
    } catch (const std::exception& error) {
        logging::logFatal("Error in wrapper '{}': {}", name, error.what());
    } catch (...) {
        logging::logFatal("Unknown error thrown in wrapper '{}'!", name);
    }
}

void logShuttingDown()
{
    logging::logInformation("The system is shutting down. Skipping updater launch.");
}

void logCouldNotRunImmediately(const char* errorText)
{
    logging::logError("Could not run updater immediately! {}", errorText);
}

// Without an installed sender there is no one to send it, and no report context to build it.
void scheduleLaunchFailureReport(const char* errorText, UpdateFailureReason reason)
{
    problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
    if (sender != nullptr) {
        (void)sender->scheduleReport(internals::LaunchingUpdaterFailedReport(errorText, failureReasonName(reason)));
    }
}

[[nodiscard]] long long wholeHours(seconds duration)
{
    // Integer division drops the rest: 5400 seconds give 1 and anything below 3600 gives 0. The
    // result is used for log text only.
    return duration.count() / 3600;
}

} // namespace

// Works out the first delay, connects the slots and starts the timer as the very last step,
// because the callback may run at once and uses the members set before it. Missing arguments throw
// before any connection or timer exists.
UpdateScheduler::UpdateScheduler(std::unique_ptr<UpdaterParameters> parameters,
    std::unique_ptr<process_launching::ProcessLauncher> processLauncher,
    const std::chrono::system_clock::time_point& lastUpdateCheck, const scheduling::SleepController& sleepController,
    const ContinueExecutionUponDeath& continueExecutionUponDeath, std::function<bool()> updatesEnabled,
    const SystemClock& systemClock)
    : m_parameters(std::move(parameters))
    , m_processLauncher(std::move(processLauncher))
    , m_systemClock(systemClock)
    , m_lastUpdateCheck(lastUpdateCheck)
    , m_continueExecutionUponDeath(continueExecutionUponDeath)
    , m_updatesEnabled(std::move(updatesEnabled))
{
    if (!m_parameters || !m_processLauncher || !m_updatesEnabled) {
        throw std::invalid_argument("The update scheduler needs its parameters, process launcher and predicate.");
    }

    // With an interval of 3600 seconds, a check 1000 seconds ago gives a first delay of 2600
    // seconds, while one 4000 seconds ago is overdue and gets the delay for due checks.
    const auto elapsed = std::chrono::duration_cast<seconds>(m_systemClock.now() - m_lastUpdateCheck);
    const seconds interval = m_parameters->checkInterval();
    // A last check in the future (a wrong clock, a bad stored value) counts as due.
    m_firstDelay = elapsed.count() >= 0 && elapsed < interval ? interval - elapsed : m_parameters->dueCheckDelay();
    logging::logInformation(
        "Self-update check delay is {} seconds, check interval is {} seconds.", m_firstDelay.count(), interval.count());

    // Connected before the timer starts, so that even an immediate first run reaches the slots.
    using process_launching::ProcessLauncher;
    // Direct connections run a slot in the thread that emits the signal, without an event loop.
    // The connections are kept so that the destructor can cut each one.
    m_connections = {
        connect(m_processLauncher.get(), &ProcessLauncher::processLaunched, this,
            &UpdateScheduler::handleProcessLaunched, Qt::DirectConnection),
        connect(m_processLauncher.get(), &ProcessLauncher::processTerminated, this,
            &UpdateScheduler::handleProcessTerminated, Qt::DirectConnection),
        connect(m_processLauncher.get(), &ProcessLauncher::processFailed, this, &UpdateScheduler::handleProcessFailed,
            Qt::DirectConnection),
        connect(
            &sleepController, &scheduling::SleepController::sleep, this, &UpdateScheduler::sleep, Qt::DirectConnection),
        connect(
            &sleepController, &scheduling::SleepController::wake, this, &UpdateScheduler::wake, Qt::DirectConnection),
    };

    // The period and the start time feed nextCheckTime, which a handler may call during the first
    // run, so both are set before the timer exists.
    m_period = m_parameters->checkInterval();
    m_timerStart = fundamentals::processSteadyClock().now();
    m_timer = std::make_unique<scheduling::Timer<>>(
        checkTimerName, m_period, [this] { onTimerFired(); }, m_firstDelay);
}

// Shuts down in a fixed order: refuse new launches, cut the signals, kill the process unless it
// may live on, wait for the timer, and only then release what its callback uses.
UpdateScheduler::~UpdateScheduler()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set before the kill, so that a run still being prepared on the timer's thread finds the
        // flag at its next check and starts no new process.
        m_shuttingDown.store(true);
    }
    // Cut before the kill, so that the end of the killed process is not handled as the outcome of
    // a check.
    for (QMetaObject::Connection& connection : m_connections) {
        disconnect(connection);
    }
    disconnect(this, nullptr, nullptr, nullptr);
    if (!m_continueExecutionUponDeath) {
        // An exception must not leave the destructor, and the timer still has to be stopped after
        // a failed kill.
        try {
            m_processLauncher->kill();
        } catch (const std::exception& error) {
            logging::logError("Failed killing updater process. {}", error.what());
        }
    }
    // Waits for a run in progress, whose launch then forgets its own process; resetting the
    // launcher only after that keeps the two threads off its state at the same time.
    m_timer->stop();
    m_timer.reset();
    if (!m_continueExecutionUponDeath) {
        m_processLauncher->reset();
    }
    // The timer's callback reaches all three through launchUpdater, so they may go only now that
    // the timer is gone.
    m_updatesEnabled = nullptr;
    m_processLauncher.reset();
    m_parameters.reset();
}

// Each firing begins with the prefetch step; the normal step is started only from
// handleProcessTerminated. The firing time is noted first, even if the launch is then skipped,
// because nextCheckTime counts from the firing and not from the launch.
void UpdateScheduler::onTimerFired()
{
    m_lastFiring = fundamentals::processSteadyClock().now();
    runWrapped("UpdateManager: about to check", [this] { emit aboutToCheck(); });
    launchUpdater(UpdateStrategy::BackgroundPrefetch);
}

// Passes a row of checks and then starts the updater with the given strategy. A launch that a
// check turns away is only logged and emits no signal. Once the running flag is set, each way out
// that starts no process has to clear it again; after a launch the handlers do so.
void UpdateScheduler::launchUpdater(UpdateStrategy strategy)
{
    if (m_shuttingDown.load()) {
        logShuttingDown();
        return;
    }
    const seconds interval = m_parameters->checkInterval();
    const auto sinceLastCheck = m_systemClock.now() - m_lastUpdateCheck;
    // A last check in the future would otherwise stop every launch until the clock passes it.
    if (sinceLastCheck >= std::chrono::system_clock::duration::zero() && sinceLastCheck < interval) {
        logging::logInformation("Skipping updater launch since it's been less than {} hours.", wholeHours(interval));
        return;
    }
    if (m_updaterRunning.load() && m_currentStrategy.hasValue()) {
        logging::logWarning(
            "The updater is already running '{:n}' strategy. Skipping updater launch.", m_currentStrategy.value());
        return;
    }
    // Asked at each launch instead of once at construction, so a changed answer counts from the
    // next launch on.
    if (!m_updatesEnabled()) {
        logging::logInformation("The environment has updates disabled; halting update launch.");
        return;
    }
    if (!http::isInternetConnectionAvailable()) {
        logging::logInformation("No Internet access detected; halting update launch.");
        return;
    }

    // From here on the shutdown exit and both handlers below call clearRun, since no launcher
    // signal may come to end the run.
    m_updaterRunning.store(true);
    try {
        commandline::CmdlineOptions options;
        process_launching::StartInfo startInfo;
        startInfo.elevationMode = process_launching::ElevationMode::DontChange;
        startInfo.wait = true;
        startInfo.successRange = SuccessRange::Zero;
        m_parameters->prepareLaunch(options, startInfo, strategy);

        // Negative codes are failures of the launch; the updater's own findings are positive.
        startInfo.successRange = SuccessRange::Zero | SuccessRange::GreaterThanZero;
        options.setSilent();
        if (strategy == UpdateStrategy::BackgroundNormal) {
            // The prefetched copy of the updater, started in its own folder.
            const std::string directory
                = file_system::joinPath(m_parameters->prefetchDirectory(), m_parameters->updaterComponent);
            startInfo.initialDirectory = directory;
            startInfo.command = file_system::joinPath(directory, m_parameters->updaterExecutable);
        }
        // The options become arguments only here, so an option set after this loop would not reach
        // the updater.
        for (process_launching::Argument& argument : process_launching::argumentsFromOptions(options)) {
            startInfo.arguments.push_back(std::move(argument));
        }
        // Has to be set before the launch, because the directly connected handlers read it and may
        // run while launch has not yet returned.
        m_currentStrategy = strategy;

        // The checks and the preparation take time in which the destructor may have begun. Without
        // this second look a process could start after the destructor's kill.
        if (m_shuttingDown.load()) {
            logShuttingDown();
            clearRun();
            return;
        }
        // Emitted for the first step only, so that the two chained runs are announced as one
        // check.
        if (strategy == UpdateStrategy::BackgroundPrefetch) {
            runWrapped("UpdateManager: update check started", [this] { emit updateCheckStarted(); });
        }
        (void)m_processLauncher->launch(startInfo);
    } catch (const process_launching::ProcessError& error) {
        // Handled apart from other exceptions because a ProcessError can carry an exit code, from
        // which failureReasonOf picks disk, network or other.
        logCouldNotRunImmediately(error.what());
        clearRun();
        scheduleLaunchFailureReport(error.what(), failureReasonOf(error));
    } catch (const std::exception& error) {
        logging::logError("Could not run updater! {}", error.what());
        clearRun();
        // Given directly, as failureReasonOf would also answer unknown for an exception that is no
        // ProcessError.
        scheduleLaunchFailureReport(error.what(), UpdateFailureReason::unknown);
    }
}

void UpdateScheduler::handleProcessLaunched(process_launching::LaunchedInfo launchedInfo)
{
    // The strategy is set before every launch of this scheduler's launcher.
    logging::logInformation("Launch update, {:n}, starting under PID {}, elevation is {}.", m_currentStrategy.value(),
        launchedInfo.pid, launchedInfo.elevated);
}

// Ends a run and decides what follows from its strategy and exit code. A successful prefetch
// starts the normal step; a finished normal step emits updateChecked and then one further signal
// with the outcome; anything else emits updateCheckFailed.
void UpdateScheduler::handleProcessTerminated(process_launching::LaunchedInfo launchedInfo)
{
    logging::logInformation("Launch update completed under PID {}, elevation was {}, and exit code is {}.",
        launchedInfo.pid, launchedInfo.elevated, launchedInfo.exitCode);
    // Whatever happens below, also an exit code that is no ReturnCode, the run is over; only the
    // chained run of a successful prefetch sets the flag again, and clears it when it ends.
    struct ClearRunningAtEnd {
        // Cleared in a destructor so that every return below, and an exception too, ends the run.
        std::atomic<bool>& running;
        ~ClearRunningAtEnd() { running.store(false); }
    } clearRunningAtEnd{m_updaterRunning};
    // The destructor resets the launcher itself in this case, so nothing is touched here.
    if (m_shuttingDown.load()) {
        return;
    }

    // Done before the chained launch, which uses the same launcher again.
    m_processLauncher->reset();
    // Taken out of the member because the chained launch stores its own strategy there. The reset
    // leaves the member empty whatever the move left behind.
    const fundamentals::Optional<UpdateStrategy> strategy = std::move(m_currentStrategy);
    m_currentStrategy.reset();
    const fundamentals::ReturnCode code = fundamentals::toReturnCode(launchedInfo.exitCode);
    // Cleared before the outcome is signalled, so that its receivers see the run as over.
    m_updaterRunning.store(false);

    if (strategy.hasValue() && strategy.value() == UpdateStrategy::BackgroundPrefetch) {
        if (code == fundamentals::ReturnCode::Successful) {
            // Goes through the same checks as the first step. The prefetch has not changed the
            // time of the last check; if it did, the interval check would turn this second step
            // away.
            launchUpdater(UpdateStrategy::BackgroundNormal);
            return;
        }
        logging::logError("Unexpected return code from a background prefetch update, {}. Next check at {}.",
            launchedInfo.exitCode, nextCheckText());
        // The time of the last check stays as it was, so a failed prefetch does not make the next
        // firing wait out the interval.
        runWrapped("UpdateManager: prefetch failed", [this] { emit updateCheckFailed(); });
        return;
    }

    if (strategy.hasValue() && strategy.value() == UpdateStrategy::BackgroundNormal) {
        const auto now = m_systemClock.now();
        // Stored for every exit code, so a normal step that failed also holds back launches until
        // the interval has passed.
        m_lastUpdateCheck = now;
        runWrapped("UpdateManager: update checked", [this] { emit updateChecked(); });
        switch (code) {
        case fundamentals::ReturnCode::UpdatePending: {
            const seconds runInterval = m_parameters->runInterval();
            // Limits how often receivers hear of an update. With a run interval of 86400 seconds,
            // an update found 10 hours after the last notification is signalled as
            // noUpdateAvailable, and one found 30 hours after it as updateAvailable.
            if (now - m_lastUpdateNotification < runInterval) {
                logging::logInformation("Self-update check completed and found an update, won't notify since it has "
                                        "been less than {} hours since the last run.",
                    wholeHours(runInterval));
                runWrapped("UpdateManager: update available, no notification", [this] { emit noUpdateAvailable(); });
            } else {
                logging::logInformation("{} self-update check completed and found an update, next check at {}.",
                    "Regular", nextCheckText());
                // Moved only when receivers are told, so that findings kept quiet do not lengthen
                // the wait.
                m_lastUpdateNotification = now;
                runWrapped("UpdateManager: update available", [this] { emit updateAvailable(); });
            }
            return;
        }
        // Successful means here that there is nothing to install, whereas after a prefetch it
        // starts the second step.
        case fundamentals::ReturnCode::Successful:
        case fundamentals::ReturnCode::UpdateNotNeeded:
            logging::logInformation(
                "Self-update check completed and found no update, next check at {}.", nextCheckText());
            runWrapped("UpdateManager: no update available", [this] { emit noUpdateAvailable(); });
            return;
        default:
            logging::logError("Unexpected return code from a background normal update, {}. Next check at {}.",
                launchedInfo.exitCode, nextCheckText());
            runWrapped("UpdateManager: background normal failed", [this] { emit updateCheckFailed(); });
            return;
        }
    }

    // Also reached when no strategy was set, hence the format with a text for the empty value.
    logging::logError("Unexpected strategy '{:`not-set`}' ran and returned with an exit code {}. Next check at {}.",
        strategy, launchedInfo.exitCode, nextCheckText());
    runWrapped("UpdateManager: unexpected strategy", [this] { emit updateCheckFailed(); });
}

void UpdateScheduler::handleProcessFailed(process_launching::StartInfo startInfo)
{
    // The strategy is set before every launch of this scheduler's launcher.
    logging::logError(
        "Launched update strategy '{:n}' failed. Supplied launch values: {}", m_currentStrategy.value(), startInfo);
    // Follows the log line, which still needs the strategy that clearRun removes. The signal comes
    // last, so receivers already see the run as over.
    m_processLauncher->reset();
    clearRun();
    runWrapped("UpdateManager: process failed", [this] { emit updateCheckFailed(); });
}

void UpdateScheduler::sleep()
{
    logging::logDebug("Sleep occurred. Stopping UpdateManager.");
}

void UpdateScheduler::wake(std::chrono::seconds sleepTime)
{
    logging::logDebug("Wake occurred after {}s. Restarting UpdateManager.", sleepTime.count());
}

// Before the first firing this is the start plus the first delay, afterwards the last firing plus
// the period. With a delay of 2600 and a period of 3600 seconds, that is 2600 seconds after the
// start and later 3600 after each firing.
std::chrono::steady_clock::time_point UpdateScheduler::nextCheckTime() const
{
    if (m_lastFiring.hasValue()) {
        return m_lastFiring.value() + m_period;
    }
    return m_firstDelay.count() > 0 ? m_timerStart + m_firstDelay : m_timerStart;
}

std::string UpdateScheduler::nextCheckText() const
{
    return fundamentals::toCtimeString(nextCheckTime());
}

// Undoes what launchUpdater set for a run. The check for a running updater needs both flag and
// strategy, so they are cleared together.
void UpdateScheduler::clearRun() noexcept
{
    m_updaterRunning.store(false);
    m_currentStrategy.reset();
}

// Runs the updater from the given directory without the scheduler's checks for interval, running
// updater, enabled updates or Internet access. Standard exceptions do not reach the caller: they
// are logged, reported if possible, and turned into false.
bool runUpdaterImmediately(UpdaterParameters& parameters, const UpdateStrategy& strategy, const std::string& directory,
    process_launching::ProcessLauncher& processLauncher)
{
    try {
        commandline::CmdlineOptions options;
        process_launching::StartInfo startInfo;
        startInfo.elevationMode = process_launching::ElevationMode::DontChange;
        startInfo.successRange = SuccessRange::Zero;
        parameters.prepareLaunch(options, startInfo, strategy);

        // Set after prepareLaunch, so that the caller's directory wins over any folder or command
        // put there before.
        startInfo.initialDirectory = directory;
        startInfo.command = file_system::joinPath(directory, parameters.updaterExecutable);
        options.setDisableUpdateMessageBox();
        startInfo.wait = true;
        // A Ready run that did its work ends with LaunchingUpdater once it has started the updater
        // that applies the update; that code is its success, not a failed launch.
        const bool readyRun = strategy == UpdateStrategy::Ready;
        // This lets in every negative code; the check after the launch narrows it to
        // LaunchingUpdater.
        if (readyRun) {
            startInfo.successRange = SuccessRange::Zero | SuccessRange::LessThanZero;
        }
        for (process_launching::Argument& argument : process_launching::argumentsFromOptions(options)) {
            startInfo.arguments.push_back(std::move(argument));
        }
        const process_launching::LaunchedInfo launched = processLauncher.launch(startInfo);
        // The code may arrive as an unsigned byte, so it is compared as a signed one: 235 becomes
        // -21, which is not LaunchingUpdater and counts as a failure.
        if (readyRun && launched.exitCode != 0
            && static_cast<std::int8_t>(launched.exitCode)
                != fundamentals::toUnderlying(fundamentals::ReturnCode::LaunchingUpdater)) {
            // Caught by the handler below like an error of the launcher. The exit code goes along
            // so that failureReasonOf can read it; 235 would be reported as disk.
            throw process_launching::ProcessError(launched.pid,
                fmt::format(
                    "The execution of '{}' exited with a failure code. The exit code was expected to be 0 or {}.",
                    startInfo.command, fundamentals::toUnderlying(fundamentals::ReturnCode::LaunchingUpdater)),
                launched.exitCode);
        }
        logging::logInformation("Launched updater from '{}'. It has process ID {}, {} elevated, and return code {}.",
            startInfo.command, launched.pid, launched.elevated ? "is" : "is not", launched.exitCode);
        return true;
    } catch (const std::exception& error) {
        logCouldNotRunImmediately(error.what());
        // Scheduling the report can throw as well; its own handler keeps the result at false.
        try {
            scheduleLaunchFailureReport(error.what(), failureReasonOf(error));
        } catch (const std::exception& reportError) {
            logging::logError("{}", reportError.what());
        }
        return false;
    }
}

} // namespace zel::updater_metadata
