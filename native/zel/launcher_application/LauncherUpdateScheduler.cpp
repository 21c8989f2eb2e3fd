/*
 * Supplies the generic update scheduler with what is particular to the launcher: where the updater
 * lies, which options it gets and when updating is allowed. The scheduler's constructor hands a
 * parameters object and a process launcher to the base class, and a direct signal connection has
 * the settings stub written ahead of each check. Separately, a free function runs the prefetched
 * updater once with parameters of its own, so it needs no scheduler object.
 */
#include "zel/launcher_application/LauncherUpdateScheduler.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/environment/EnvironmentIniSettings.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/process_launching/StartInfo.h"
#include "zel/scheduling/SleepController.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/updater_metadata/ContinueExecutionUponDeath.h"
#include "zel/updater_settings/MountPoint.h"
#include "zel/updater_settings/SelfUpdateSettings.h"

#include <QtCore/QDir>

#include <memory>
#include <utility>

namespace zel::launcher_application {

namespace {

const std::string updaterProgramName = process_launching::executableFileName(service_library::updaterProgramName);

std::string dataFolder()
{
    return environment::launcherDataDirectory().toStdString();
}

// An empty text becomes no value at all, so that prepareLaunch adds no empty argument to the
// updater's command line.
fundamentals::Optional<std::string> toOptional(const QString& text)
{
    return text.isEmpty() ? fundamentals::Optional<std::string>()
                          : fundamentals::Optional<std::string>(text.toStdString());
}

} // namespace

namespace internals {

LauncherUpdateParameters::LauncherUpdateParameters(fundamentals::Optional<std::string> sessionArgument)
    : UpdaterParameters(updater_settings::updaterComponent, updaterProgramName)
    , m_sessionArgument(std::move(sessionArgument))
{
}

std::chrono::seconds LauncherUpdateParameters::dueCheckDelay() const
{
    return std::chrono::seconds(1);
}

// Fills in both halves of the launch: startInfo receives the program, its folder and the session
// argument, and options receives the update targets. The client and the redistributable are given
// the same data folder, which is also the working directory. The running launcher's version is
// passed as the previous client version.
void LauncherUpdateParameters::prepareLaunch(commandline::CmdlineOptions& options,
    process_launching::StartInfo& startInfo, const updater_metadata::UpdateStrategy& strategy)
{
    startInfo.elevationMode = process_launching::ElevationMode::DontChange;
    startInfo.wait = true;

    const std::string folder = dataFolder();
    startInfo.initialDirectory = folder;
    startInfo.command = file_system::joinPath(folder, updaterProgramName);

    options.setUpdateClient()
        .setClientUpdatePath(folder)
        .setUpdateRedist()
        .setRedistUpdatePath(folder)
        .setPreviousClientVersion(service_library::applicationVersion().toString(true))
        .setUpdateStrategy(updater_metadata::strategyName(strategy))
        .setNoElevationRequired();

    // Before the options, which the caller appends.
    if (m_sessionArgument.hasValue()) {
        startInfo.arguments.emplace_back(m_sessionArgument.value());
    }
}

std::string LauncherUpdateParameters::prefetchDirectory() const
{
    // Computed once: the data folder does not change while the launcher runs.
    static const std::string prefetch
        = QDir::cleanPath(environment::launcherDataDirectory() + QDir::separator() + QStringLiteral("prefetch"))
              .toStdString();
    return prefetch;
}

} // namespace internals

// The session text is kept twice: as an optional inside the parameters given to the base class,
// and as the unchanged QString that sessionArgument() returns. The updatesEnabled setting is read
// inside a lambda, so its value is looked up at each call and not fixed at construction.
LauncherUpdateScheduler::LauncherUpdateScheduler(std::chrono::system_clock::time_point lastUpdateCheck,
    const QString& sessionArgument, const SystemClock& systemClock)
    : UpdateScheduler(
        std::make_unique<internals::LauncherUpdateParameters>(toOptional(sessionArgument)),
        std::make_unique<process_launching::ProcessLauncher>(), lastUpdateCheck, scheduling::processSleepController(),
        updater_metadata::ContinueExecutionUponDeath(true),
        [] { return environment::environmentIniSettings().updatesEnabled; }, systemClock)
    , m_sessionArgument(sessionArgument)
{
    // Direct: a queued write could come after the updater, started right after the signal, has
    // looked for the file.
    connect(this, &UpdateScheduler::aboutToCheck, this, &LauncherUpdateScheduler::onAboutToCheck, Qt::DirectConnection);
}

void LauncherUpdateScheduler::onAboutToCheck()
{
    // An existing file is left as it is, so repeating this before every check does no harm.
    updater_settings::writeLauncherStubIfMissing();
}

bool runReadyUpdater(const fundamentals::Optional<std::string>& sessionArgument)
{
    // Both objects live on the stack for this one call and share nothing with a running scheduler.
    internals::LauncherUpdateParameters parameters(sessionArgument);
    process_launching::ProcessLauncher processLauncher;
    // The prefetched updater is looked for in the folder named after the updater component, below
    // the prefetch folder and not in the data folder itself.
    const std::string directory = file_system::joinPath(parameters.prefetchDirectory(), parameters.updaterComponent);
    return updater_metadata::runUpdaterImmediately(
        parameters, updater_metadata::UpdateStrategy::Ready, directory, processLauncher);
}

} // namespace zel::launcher_application
