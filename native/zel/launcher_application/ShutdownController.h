#pragma once

#include "zel/configuration/ExecutableDescription.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/metrics/LaunchEventData.h"

#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QSettings;

namespace zel::scheduling {
class OperationExecutor;
}

namespace zel::launcher_application {

class InternetMonitor;

// What a successful game launch needs of the application.
struct GameLaunchParts {
    // launcher.ini, for the last-played edition.
    QSettings* settings = nullptr;
    std::function<std::uint64_t()> userId;
    // Sends the "game_launched" metric: the record's provider, then the completion, which runs on
    // the main thread with whether the event was sent (and not at all when the metric is dropped).
    std::function<void(std::function<launcher_metrics::GameLaunchedData()>, std::function<void(bool)>)>
        sendGameLaunched;
    // The game launch controller's mods switch now.
    bool modsEnabled = false;
    // The platform of the launcher's game installation.
    std::string launcherPlatform;
    bool headless = false;
};

// What the quit sequence needs of the application; absent parts are skipped.
struct QuitParts {
    // Whether an updater started by the update scheduler still runs.
    std::function<bool()> updaterRunning;
    // Whether another launcher runs; it then applies the staged update itself.
    std::function<bool()> otherInstanceRunning;
    // Runs the Ready updater with the session argument and waits for it; true when it ran.
    std::function<bool(const fundamentals::Optional<std::string>&)> runReadyUpdater;
    // Whether the update scheduler reported a staged update during this run.
    bool updateReady = false;
    std::string sessionIdentifier;
    // Shuts down the authenticator's executor and disengages its access-token timer.
    std::function<void()> shutDownAuthenticator;
    scheduling::OperationExecutor* metricsExecutor = nullptr;
    InternetMonitor* internetMonitor = nullptr;
    // Drops the application's use of the HTTP client manager.
    std::function<void()> releaseHttpClient;
};

// Ends the launcher: some time after a game launch, at once when a newer launcher asks, and runs
// the orderly teardown when the event loop ends (update strategies, the staged update, problem
// reports, executors). Main thread.
class ShutdownController : public QObject {
    Q_OBJECT

public:
    // Starts a single shot of the duration with the context object; by default a Qt timer.
    using SingleShot = std::function<void(std::chrono::milliseconds, QObject* context, std::function<void()>)>;

    static constexpr std::chrono::seconds epicQuitDelay{45};
    static constexpr std::chrono::seconds headlessQuitDelay{30};
    // Tests of the whole program that hand over from one headless launcher to the next keep the
    // first one longer, in whole seconds: on a loaded machine the next one may start slowly.
    static constexpr const char* headlessQuitDelayVariable = "ZEL_HEADLESS_QUIT_DELAY_SECONDS";
    static constexpr std::chrono::minutes updateStrategiesWait{5};
    // The report wait's bound when the quit delay sets none: the sender has no time-out of its own.
    static constexpr std::chrono::seconds unboundedReportsWait{10};

    // quitDelay: the "launcher-quit-delay" option, else 5 seconds. The clock times the waits at
    // quit and must outlive the controller.
    ShutdownController(std::chrono::seconds quitDelay, QObject* parent, SingleShot singleShot = {},
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());

    [[nodiscard]] std::chrono::seconds quitDelay() const noexcept { return m_quitDelay; }
    // False once a newer launcher asked for the immediate shutdown. Any thread.
    [[nodiscard]] bool updaterAllowedOnQuit() const noexcept { return m_updaterAllowedOnQuit.load(); }

    // The time from a game launch to the quit: 45 s for an "epic" installation, else 30 s when
    // headless (or what headlessQuitDelayVariable gives, from 1 s to an hour), else the quit delay.
    [[nodiscard]] std::chrono::seconds delayAfterGameLaunch(const std::string& launcherPlatform, bool headless) const;

    // Records the edition as the user's last played one for the game (when there is one), sends
    // the launch metric and, once it is done, quits after delayAfterGameLaunch.
    void onGameLaunchSuccess(const GameLaunchParts& parts, const fundamentals::SupportedPlatform& sp,
        const environment::ZelGameId& rgi,
        const fundamentals::Optional<configuration::ExecutableDescription>& description);

    // The teardown when the event loop ends (aboutToQuit): waits for update strategies and runs the
    // staged update unless a newer launcher asked for the quit, waits for problem reports, then
    // shuts the executors down.
    void runQuitSequence(const QuitParts& parts);

    // Applies the staged update when no other launcher runs and an update is ready.
    void runUpdater(const QuitParts& parts) const;

    // Waits until the queued problem reports are sent, for at most the quit delay (a delay of 0
    // or less: unboundedReportsWait). Delivers the main thread's events meanwhile, since the
    // sender posts on that thread.
    void waitForProblemReports() const;

public slots:
    // A newer launcher asks: quit now, without the update steps.
    void shutDownImmediately();

signals:
    void shutdownInitiated();

private:
    void quitAfterGameLaunch(bool metricSent, const std::string& launcherPlatform, bool headless);

    std::chrono::seconds m_quitDelay;
    SingleShot m_singleShot;
    const fundamentals::SteadyClock& m_clock;
    std::atomic<bool> m_updaterAllowedOnQuit{true};
};

} // namespace zel::launcher_application
