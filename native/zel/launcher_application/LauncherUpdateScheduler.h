#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_metadata/UpdateScheduler.h"
#include "zel/updater_metadata/UpdaterParameters.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <string>

namespace zel::launcher_application {

namespace internals {

// How the launcher starts its updater: the updater of the launcher's data folder (or its
// prefetched copy), told to update the launcher and itself in that folder.
class LauncherUpdateParameters : public updater_metadata::UpdaterParameters {
public:
    // The session argument, when given, comes first on every updater command line.
    explicit LauncherUpdateParameters(fundamentals::Optional<std::string> sessionArgument);

    // A due check starts one second after the launcher.
    [[nodiscard]] std::chrono::seconds dueCheckDelay() const override;
    void prepareLaunch(commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo,
        const updater_metadata::UpdateStrategy& strategy) override;
    // The data folder's "prefetch" folder, cleaned.
    [[nodiscard]] std::string prefetchDirectory() const override;

private:
    fundamentals::Optional<std::string> m_sessionArgument;
};

} // namespace internals

// Starts the updater in the background on its schedule (see updater_metadata::UpdateScheduler)
// and writes the self-update settings stub before each check. Signals come from the scheduler's
// own thread.
class LauncherUpdateScheduler : public updater_metadata::UpdateScheduler {
    Q_OBJECT

public:
    // lastUpdateCheck: "lastUpdateCheck" of launcher.ini. sessionArgument:
    // "--updater-session-identifier=<identifier>", the first argument of every updater start
    // (none when empty). The timer starts at once.
    LauncherUpdateScheduler(std::chrono::system_clock::time_point lastUpdateCheck, const QString& sessionArgument,
        const SystemClock& systemClock = fundamentals::processSystemClock());

    [[nodiscard]] const QString& sessionArgument() const noexcept { return m_sessionArgument; }

public slots:
    // Writes the self-update settings stub when the file does not exist yet. Runs on the
    // scheduler's thread right before the check, so that the updater it starts finds the file.
    void onAboutToCheck();

private:
    QString m_sessionArgument;
};

// Runs the prefetched updater in the Ready strategy, which applies a staged update, and waits for
// it; true when it ran. Never throws: a failure is logged and reported. Blocks the caller.
[[nodiscard]] bool runReadyUpdater(const fundamentals::Optional<std::string>& sessionArgument);

} // namespace zel::launcher_application
