/*
 * Carries out one complete update run on the calling thread and reports its result through the
 * finished signal. start loads the certificates, opens the self-update records, has the injected
 * services build the component manager, and hands everything to runUpdateStrategy. Success and
 * caught exceptions end alike: wait for outstanding problem reports, then emit finished, with the
 * strategy's own code or with InvalidData.
 */
#include "zel/updater/UpdateRunner.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/http/Certificates.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/settings/SettingsFile.h"
#include "zel/threads/ThreadStartError.h"
#include "zel/updater/DataMigration.h"
#include "zel/updater/ProblemReportsSetUp.h"
#include "zel/updater/UpdaterPaths.h"
#include "zel/updater_components/UpdaterConfiguration.h"
#include "zel/updater_settings/UnparsableSettings.h"
#include "zel/updater_shared/ComponentManagerInterface.h"
#include "zel/updater_shared/NullVisualizator.h"

#include <QtCore/QSettings>

#include <exception>
#include <utility>

namespace zel::updater {

// The options are owned by the runner because start gives out their address and references to
// them; the runner must therefore outlive the run.
UpdateRunner::UpdateRunner(QString applicationName, commandline::CmdlineOptions options,
    fundamentals::Optional<std::string> sessionArgument, RunnerServices services)
    : m_applicationName(std::move(applicationName))
    , m_options(std::move(options))
    , m_sessionArgument(std::move(sessionArgument))
    , m_services(std::move(services))
{
}

void UpdateRunner::start()
{
    try {
        logging::logDebug("Started the update runner.");
        // Comes before the component manager and its HTTP client are made. An exception here ends
        // the run with InvalidData before any records are touched.
        http::loadCertificatesOnce(environment::certificatesPath());

        // Declared in the reverse order of their tear-down.
        const updater_components::UpdaterConfiguration configuration(downloadFolder(), prefetchFolder(), &m_options);
        // Records that do not parse are no records: the run goes on as for an emptied file.
        (void)updater_settings::setAsideIfUnparsable(selfUpdateRecordsPath());
        // Opened only after unparsable records were set aside, so that the settings object does
        // not start from them. The reference below is valid only while openedRecords lives.
        const settings::EndingSettings openedRecords = settings::openSettingsFile(selfUpdateRecordsPath());
        QSettings& selfUpdateRecords = *openedRecords;
        const std::unique_ptr<updater_shared::ComponentManagerInterface> componentManager
            = m_services.makeComponentManager(configuration, selfUpdateRecords);
        updater_shared::NullVisualizator visualisation;
        process_launching::ProcessLauncher processLauncher;

        // The fields are filled by position, so their order must match the strategy's parameter
        // type. migrationLauncher only prepares a callable here, with the previous client version
        // already copied into it; the launcher starts when that callable is invoked.
        const fundamentals::ReturnCode result = updater_shared::runUpdateStrategy({
            {configuration, *componentManager},
            visualisation,
            m_options,
            "desktop-zel-updater",
            environment::launcherDataDirectory().toStdString(),
            process_launching::executableFileName(service_library::updaterProgramName),
            processLauncher,
            m_sessionArgument,
            migrationLauncher(m_options),
            m_services.readyStrategy,
        });

        // Can hold back the signal for up to reportsWaitBound, 60 seconds. The component manager
        // and the records are still alive during this wait and while finished is emitted.
        waitForAllReports(reportsWaitBound);
        logging::logDebug("Notifying the update runner is finished.");
        emit finished(result);
    } catch (const threads::ThreadStartError& error) {
        // Its trace says nothing the line does not.
        logging::logFatal("Failure during the update runner. {}", error.message());
        waitForAllReports(reportsWaitBound);
        emit finished(fundamentals::ReturnCode::InvalidData);
    } catch (const std::exception& exception) {
        // By now unwinding has already destroyed the component manager and closed the records,
        // unlike on the successful path, so receivers of finished find them gone.
        logging::logFatal("Failure during the update runner. {}", exception.what());
        waitForAllReports(reportsWaitBound);
        emit finished(fundamentals::ReturnCode::InvalidData);
    }
}

} // namespace zel::updater
