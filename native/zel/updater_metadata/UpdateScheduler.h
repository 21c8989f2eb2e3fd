#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/process_launching/LaunchedInfo.h"
#include "zel/process_launching/StartInfo.h"
#include "zel/scheduling/Timer.h"
#include "zel/updater_metadata/ContinueExecutionUponDeath.h"
#include "zel/updater_metadata/UpdateStrategy.h"
#include "zel/updater_metadata/UpdaterParameters.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zel::process_launching {
class ProcessLauncher;
}

namespace zel::scheduling {
class SleepController;
}

namespace zel::updater_metadata {

// Runs the updater in the background on a periodic timer: a BackgroundPrefetch run fetches a new
// updater into the prefetch folder, and when it succeeds a BackgroundNormal run of that copy
// stages the update. Each launch waits for the updater's exit on the timer's thread, so a whole
// cycle runs there and cycles never overlap; the signals are emitted on that thread. Built and
// destroyed on the main thread.
class UpdateScheduler : public QObject {
    Q_OBJECT

public:
    using SystemClock = fundamentals::SimpleClock<std::chrono::system_clock>;

    // Starts the timer at once. lastUpdateCheck is the end of the last completed background run,
    // as the program stored it; the scheduler stores nothing. Throws std::invalid_argument for an
    // empty parameters object, process launcher or predicate.
    UpdateScheduler(std::unique_ptr<UpdaterParameters> parameters,
        std::unique_ptr<process_launching::ProcessLauncher> processLauncher,
        const std::chrono::system_clock::time_point& lastUpdateCheck,
        const scheduling::SleepController& sleepController,
        const ContinueExecutionUponDeath& continueExecutionUponDeath, std::function<bool()> updatesEnabled,
        const SystemClock& systemClock = fundamentals::processSystemClock());
    // Waits for a run in progress; kills its updater first unless it may outlive the scheduler.
    ~UpdateScheduler() override;
    UpdateScheduler(const UpdateScheduler&) = delete;
    UpdateScheduler& operator=(const UpdateScheduler&) = delete;

    // Whether an updater started by the scheduler runs. Any thread.
    [[nodiscard]] bool isUpdaterRunning() const noexcept { return m_updaterRunning.load(); }

signals:
    void aboutToCheck();
    void updateCheckStarted();
    void updateChecked();
    void updateAvailable();
    void noUpdateAvailable();
    void updateCheckFailed();

private slots:
    void handleProcessLaunched(zel::process_launching::LaunchedInfo launchedInfo);
    void handleProcessTerminated(zel::process_launching::LaunchedInfo launchedInfo);
    void handleProcessFailed(zel::process_launching::StartInfo startInfo);
    void sleep();
    void wake(std::chrono::seconds sleepTime);

protected:
    // The launch decision and the launch, on the timer's thread (or inside the terminated
    // handler for the chained run). Never throws for a failed launch: it is logged, reported and
    // signalled.
    void launchUpdater(UpdateStrategy strategy);

    // The timer's next firing on the process's steady clock.
    [[nodiscard]] std::chrono::steady_clock::time_point nextCheckTime() const;

private:
    void onTimerFired();
    // Leaves the state of no run in progress.
    void clearRun() noexcept;
    [[nodiscard]] std::string nextCheckText() const;

    std::unique_ptr<UpdaterParameters> m_parameters;
    std::unique_ptr<process_launching::ProcessLauncher> m_processLauncher;
    const SystemClock& m_systemClock;
    std::mutex m_mutex; // orders the destructor's setting of m_shuttingDown
    std::atomic<bool> m_updaterRunning{false};
    std::atomic<bool> m_shuttingDown{false};
    // Touched only on the timer's thread (and by the constructor before the timer starts).
    fundamentals::Optional<UpdateStrategy> m_currentStrategy;
    std::chrono::system_clock::time_point m_lastUpdateCheck;
    std::chrono::system_clock::time_point m_lastUpdateNotification{};
    ContinueExecutionUponDeath m_continueExecutionUponDeath;
    std::function<bool()> m_updatesEnabled;
    // The timer's schedule, for the next check time: set before its thread starts, then the last
    // firing only on its thread.
    std::chrono::steady_clock::time_point m_timerStart;
    std::chrono::seconds m_firstDelay{0};
    std::chrono::seconds m_period{0};
    fundamentals::Optional<std::chrono::steady_clock::time_point> m_lastFiring;
    std::array<QMetaObject::Connection, 5> m_connections;
    std::unique_ptr<scheduling::Timer<>> m_timer;
};

// Runs the updater from the folder once and waits for it; true when it ended with 0, or, for the
// Ready strategy, with LaunchingUpdater (it has started the updater that applies the update).
// For the run that applies a staged update when the program quits. Never throws: a failure is
// logged and reported, and gives false. Blocks the caller's thread.
[[nodiscard]] bool runUpdaterImmediately(UpdaterParameters& parameters, const UpdateStrategy& strategy,
    const std::string& directory, process_launching::ProcessLauncher& processLauncher);

} // namespace zel::updater_metadata
