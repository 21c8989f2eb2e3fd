/*
 * Decides when the launcher ends and takes it down in order. A successful game launch is recorded
 * in the settings, then reported as a metric, whose completion starts a delayed shutdownInitiated;
 * an immediate request emits the same signal at once and clears the flag that permits the updater
 * steps. The quit sequence later reads that flag, so the request must come before it. Waits are
 * bounded and a timeout is only logged, so a stuck updater or report delays the teardown but does
 * not stop it.
 */
#include "zel/launcher_application/ShutdownController.h"

#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/fundamentals/clocks/TimeoutError.h"
#include "zel/fundamentals/clocks/WaitUntil.h"
#include "zel/launcher_application/InternetMonitor.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFileSaving.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTimer>

#include <exception>
#include <utility>

namespace zel::launcher_application {

namespace {

constexpr std::chrono::milliseconds updateStrategiesPoll{100};
// Nanoseconds, unlike the poll above: the condition in waitForProblemReports delivers events
// itself, so hardly any pause is needed between rounds.
constexpr std::chrono::nanoseconds reportsPoll{100};
const std::string sessionIdentifierOption = "updater-session-identifier";
// Upper limit of the environment setting, one hour; the lower limit of 1 is passed where the
// setting is read.
constexpr int longestHeadlessQuitDelaySeconds = 3600;

// The context object ties the timer to its receiver: if that is destroyed first, Qt drops the
// call, so a function that captured it does not run on a dead object.
void qtSingleShot(std::chrono::milliseconds duration, QObject* context, std::function<void()> function)
{
    QTimer::singleShot(duration, context, std::move(function));
}

// "--<name>=<value>": how the updater reads its long options.
std::string formatLongOption(const std::string& name, const std::string& value)
{
    return "--" + name + "=" + value;
}

} // namespace

// An empty singleShot falls back to the Qt timer, so m_singleShot can be called without a check.
// The clock is held by reference.
ShutdownController::ShutdownController(
    std::chrono::seconds quitDelay, QObject* parent, SingleShot singleShot, const fundamentals::SteadyClock& clock)
    : QObject(parent)
    , m_quitDelay(quitDelay)
    , m_singleShot(singleShot ? std::move(singleShot) : SingleShot(qtSingleShot))
    , m_clock(clock)
{
}

std::chrono::seconds ShutdownController::delayAfterGameLaunch(const std::string& launcherPlatform, bool headless) const
{
    // Tested before headless, so a headless launcher of an epic installation also waits 45
    // seconds.
    if (launcherPlatform == fundamentals::platforms::epic.value()) {
        return epicQuitDelay;
    }
    if (!headless) {
        return m_quitDelay;
    }
    // Without a usable setting the delay is headlessQuitDelay, 30 seconds. The quit delay given to
    // the constructor plays no part in headless mode.
    return std::chrono::seconds(
        fundamentals::wholeNumberSetting(headlessQuitDelayVariable, 1, longestHeadlessQuitDelaySeconds)
            .value_or(headlessQuitDelay.count()));
}

void ShutdownController::onGameLaunchSuccess(const GameLaunchParts& parts, const fundamentals::SupportedPlatform& sp,
    const environment::ZelGameId& rgi, const fundamentals::Optional<configuration::ExecutableDescription>& description)
{
    // Without a userId function the edition is filed under user 0.
    const std::uint64_t userId = parts.userId ? parts.userId() : 0;
    if (description.hasValue() && parts.settings != nullptr) {
        QSettings& settings = *parts.settings;
        settings.beginGroup(settings::executablesLastPlayedKey);
        // The guards close the groups in reverse order, the user's before the last-played one,
        // even if a later step throws. A group left open would prefix each later key used through
        // this shared settings object.
        const fundamentals::NamedDeferredAction closeLastPlayed(
            "closing the last-played group", [&settings] { settings.endGroup(); });
        settings.beginGroup(settings::userIdGroupName(userId));
        const fundamentals::NamedDeferredAction closeUser(
            "closing the user's group", [&settings] { settings.endGroup(); });
        settings.setValue(rgi.text(), description.value().text());
        // Saved while both groups are still open; they close at the end of this block.
        settings::saveSettingsFile(settings);
    }

    // Captures copies rather than the parts, because the sender may call the provider after this
    // method has returned and the caller's references are gone.
    auto collect = [rgi, platform = sp.value(), modsEnabled = parts.modsEnabled] {
        launcher_metrics::GameLaunchedData data;
        data.gameId = rgi;
        data.platform = platform;
        data.modsEnabled = modsEnabled;
        return data;
    };
    // The delay depends on the launcher's own installation platform, while the metric above
    // carries the platform passed in for the game.
    auto completion = [this, launcherPlatform = parts.launcherPlatform, headless = parts.headless](
                          bool sent) { quitAfterGameLaunch(sent, launcherPlatform, headless); };
    if (parts.sendGameLaunched) {
        parts.sendGameLaunched(std::move(collect), std::move(completion));
    } else {
        // Without a metrics sender the launch still ends the launcher.
        completion(false);
    }
}

// The metric's outcome only changes the log text; the launcher quits after the same delay either
// way.
void ShutdownController::quitAfterGameLaunch(bool metricSent, const std::string& launcherPlatform, bool headless)
{
    logging::logDebug("Game launch success metric was{} successfully sent.", metricSent ? "" : " not ");
    const std::chrono::seconds delay = delayAfterGameLaunch(launcherPlatform, headless);
    logging::logDebug("Received shutdown request, will initiate shutdown in {} seconds.", delay.count());
    // The delay is converted to the milliseconds the single shot takes, for example 45 s to 45000
    // ms. Passing this as context lets the default timer drop the signal if the controller is
    // gone.
    m_singleShot(
        std::chrono::duration_cast<std::chrono::milliseconds>(delay), this, [this] { emit shutdownInitiated(); });
}

void ShutdownController::shutDownImmediately()
{
    // Cleared before the signal, so that a quit sequence started by a directly connected slot
    // already sees the updater steps disabled.
    m_updaterAllowedOnQuit.store(false);
    logging::logDebug("Immediate shutdown requested.");
    emit shutdownInitiated();
}

// The order matters: the updater and the problem reports are dealt with while the executors, the
// monitor and the HTTP client are still up, and the HTTP client is released last.
void ShutdownController::runQuitSequence(const QuitParts& parts)
{
    logging::logTrace("About to quit, shutting down systems.");
    if (m_updaterAllowedOnQuit.load()) {
        logging::logDebug("Waiting for update strategies to finish.");
        if (parts.updaterRunning) {
            try {
                // Blocks for up to five minutes, checking every 100 ms. After a timeout the
                // sequence still goes on to runUpdater.
                fundamentals::waitUntil(
                    [&parts] { return !parts.updaterRunning(); }, m_clock, updateStrategiesPoll, updateStrategiesWait);
            } catch (const fundamentals::TimeoutError&) {
                logging::logWarning("There was a timeout while waiting for update strategies to finish. Update "
                                    "might not be applied.");
            }
        }
        runUpdater(parts);
    } else {
        logging::logInformation("Self-updates disabled, skipping.");
    }

    waitForProblemReports();
    logging::logTrace("Finished waiting for problem reports.");

    if (parts.shutDownAuthenticator) {
        parts.shutDownAuthenticator();
        logging::logTrace("Successfully shut down the authenticator.");
    }
    if (parts.metricsExecutor != nullptr) {
        parts.metricsExecutor->shutdown();
        logging::logTrace("Successfully shut down the metrics system.");
    }
    if (parts.internetMonitor != nullptr) {
        parts.internetMonitor->shutDown();
        logging::logTrace("Successfully shut down the inter-net monitor system.");
    }
    if (parts.releaseHttpClient) {
        parts.releaseHttpClient();
        logging::logTrace("Successfully shut down the HTTP manager.");
    }
}

// Checks for another launcher first, so that two launchers do not both apply the same staged
// update; only then does it look at updateReady.
void ShutdownController::runUpdater(const QuitParts& parts) const
{
    bool otherInstance = false;
    try {
        // A missing detection function counts as no other launcher.
        otherInstance = parts.otherInstanceRunning && parts.otherInstanceRunning();
    } catch (const std::exception& error) {
        // As a failed detection: no other launcher.
        logging::logError("{}", error.what());
    }
    if (otherInstance) {
        logging::logInformation("Detected another running instance. Skipping checking if an update is ready.");
        return;
    }
    logging::logDebug("Checking if the updater is ready.");
    if (!parts.updateReady) {
        logging::logInformation("No update is ready to be applied.");
        return;
    }
    // A missing runReadyUpdater gives false and is logged like a failed launch. With the session
    // identifier "abc" the argument is "--updater-session-identifier=abc".
    const bool ran = parts.runReadyUpdater
        && parts.runReadyUpdater(formatLongOption(sessionIdentifierOption, parts.sessionIdentifier));
    logging::logInformation(
        "The updater {} launched in the ready strategy.", ran ? "was successfully" : "failed to be");
}

void ShutdownController::waitForProblemReports() const
{
    logging::logTrace("Waiting for all problem reports to be sent.");
    // A quit delay of 5 s bounds the wait at 5 s; a delay of 0 or below would end it at once, so
    // 10 s is used instead.
    const std::chrono::seconds bound = m_quitDelay.count() > 0 ? m_quitDelay : unboundedReportsWait;
    try {
        fundamentals::waitUntil(
            [] {
                // The sender posts its reports and hears the answers on this thread.
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                // Looked up again on each round, after the events have run, so no pointer is kept
                // across them. No sender means nothing is left to wait for.
                const problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
                return sender == nullptr || !sender->hasReportsInFlight();
            },
            m_clock, reportsPoll, bound);
    } catch (const fundamentals::TimeoutError&) {
        logging::logWarning(
            "ZELlauncher will be closed without sending all the queued problem reports due to timeout.");
    }
}

} // namespace zel::launcher_application
