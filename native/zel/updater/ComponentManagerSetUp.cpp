/*
 * Supplies the two services an UpdateRunner is built with: a factory for the component manager and
 * the call that runs the Ready strategy. The factory makes a ProgramComponentManager, which owns a
 * sleep controller, an HTTP client and the real manager, and forwards the interface to that
 * manager. Hosts, update channel and environment type are read when the manager is constructed,
 * not when runnerServices is called.
 */
#include "zel/updater/ComponentManagerSetUp.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/environment/EnvironmentIniSettings.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/http/HttpClientManager.h"
#include "zel/scheduling/SleepController.h"
#include "zel/service_library/EnvironmentSettings.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/updater_components/ComponentManager.h"
#include "zel/updater_components/ReadyStrategy.h"
#include "zel/updater_shared/ComponentManagerInterface.h"

#include <stdexcept>

namespace zel::updater {
namespace {

using fundamentals::ReturnCode;

// Files download in parallel.
constexpr std::uint64_t normalWorkers = 4;

// The component manager with the HTTP client it works through, which must outlive it.
class ProgramComponentManager final : public updater_shared::ComponentManagerInterface {
public:
    // The configuration and the records belong to the caller and must stay alive as long as this
    // object. UpdateRunner::start keeps to that by declaring both before the component manager, so
    // they are destroyed after it.
    ProgramComponentManager(const updater_shared::IUpdaterConfiguration& configuration, QSettings& selfUpdateRecords)
        : m_client({.pauseSignal = fundamentals::processPauseSignal(),
            .sleepController = m_sleepController,
            .normalWorkerCount = normalWorkers,
            .userAgent = environment::userAgent(service_library::updaterProgramName),
            // The updater signs in nowhere: a refresh always fails.
            .refresher = [](http::RequestSender&, const std::string&, std::string_view, std::string_view,
                             const fundamentals::Optional<std::string>&) { return http::AuthenticationTokens(); }})
        , m_manager(configuration, m_client, selfUpdateRecords, environmentOfThisProcess())
    {
    }

    // This and the other overrides add no behaviour of their own: arguments go to m_manager as
    // they came, and its return code comes back untouched.
    ReturnCode downloadAllComponents(updater_shared::IProgressVisualization& visualisation) override
    {
        return m_manager.downloadAllComponents(visualisation);
    }
    ReturnCode prefetchUpdater(updater_shared::IProgressVisualization& visualisation, bool launch) override
    {
        return m_manager.prefetchUpdater(visualisation, launch);
    }
    // The flag is passed on in spite of its name, so its value does reach the manager.
    ReturnCode moveAllComponents(updater_shared::IProgressVisualization& visualisation, bool unused) override
    {
        return m_manager.moveAllComponents(visualisation, unused);
    }
    [[nodiscard]] bool hasComponent(const std::string& componentId) const override
    {
        return m_manager.hasComponent(componentId);
    }
    ReturnCode verifyPendingVersion() override { return m_manager.verifyPendingVersion(); }
    ReturnCode rollbackAllComponents(updater_shared::IProgressVisualization& visualisation) override
    {
        return m_manager.rollbackAllComponents(visualisation);
    }
    void addPostMoveAction(PostMoveAction action) override { m_manager.addPostMoveAction(std::move(action)); }
    ReturnCode holdInstanceLock(ReturnCode diskFailure) override { return m_manager.holdInstanceLock(diskFailure); }
    // Being noexcept, this must not let an exception out: one escaping from the manager would
    // terminate the process.
    void releaseInstanceLock() noexcept override { m_manager.releaseInstanceLock(); }

private:
    // Static because it runs in the constructor's initialiser list, while m_manager does not exist
    // yet; it can use process-wide state only.
    static updater_components::ComponentManagerEnvironment environmentOfThisProcess()
    {
        // The result is dropped, so the call is made for its effect alone; it stays ahead of the
        // reads of the remote configuration and the environment type.
        service_library::environmentSettings();
        const auto& remote = configuration::remoteConfiguration();
        // Each environment type other than Production counts as a test environment, so a type
        // added later is treated as one too.
        return {
            .hosts = {.configurationHost = remote.changelogHost(), .filesHost = remote.filesHost()},
            .updateChannel = environment::environmentIniSettings().updateChannel,
            .testEnvironment = service_library::environmentType() != service_library::EnvironmentType::Production,
            .instanceGuard = nullptr,
            .reports = {},
            .transferRateFloor = http::TransferRateFloor{},
        };
    }

    // The order of these three members matters. They are built from top to bottom, so the sleep
    // controller exists when the client's settings name it and the client exists when the manager
    // receives it. Destruction runs the other way and ends the manager first, while its client is
    // still there.
    scheduling::SleepController m_sleepController;
    http::HttpClientManager m_client;
    updater_components::ComponentManager m_manager;
};

} // namespace

RunnerServices runnerServices()
{
    // The entries are matched to the members of RunnerServices by position. Neither lambda
    // captures anything, so both can be copied and called at any later time.
    return {
        [](const updater_shared::IUpdaterConfiguration& configuration, QSettings& selfUpdateRecords) {
            return std::unique_ptr<updater_shared::ComponentManagerInterface>(
                std::make_unique<ProgramComponentManager>(configuration, selfUpdateRecords));
        },
        [](const std::string& updaterFolder, const std::string& updaterFileName, const std::string& downloadFolder,
            const commandline::CmdlineOptions& options, process_launching::ProcessLauncher& launcher,
            const fundamentals::Optional<std::string>& sessionArgument, bool elevate,
            const updater_shared::ElevationQuery& isElevated) {
            // The folder and file name arguments are checked before the strategy starts, since the
            // check's result is its first argument; if the check throws, nothing has been run.
            return updater_components::runReadyStrategy(
                updater_components::checkReadyStrategyArguments(updaterFolder, updaterFileName, downloadFolder),
                options, launcher, sessionArgument, elevate, isElevated);
        },
    };
}

} // namespace zel::updater
