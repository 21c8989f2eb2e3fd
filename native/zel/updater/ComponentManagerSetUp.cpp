#include "zel/updater/ComponentManagerSetUp.h"

#include "zel/error_handling/TracedError.h"
#include "zel/updater_components/ReadyStrategy.h"
#include "zel/updater_shared/ComponentManagerInterface.h"

namespace zel::updater {
namespace {

using fundamentals::ReturnCode;

[[noreturn]] void unavailable()
{
    throw error_handling::TracedError("The component manager is not available in this build.");
}

class UnavailableComponentManager final : public updater_shared::ComponentManagerInterface {
public:
    ReturnCode downloadAllComponents(updater_shared::IProgressVisualization& /*visualisation*/) override
    {
        unavailable();
    }
    ReturnCode prefetchUpdater(updater_shared::IProgressVisualization& /*visualisation*/, bool /*launch*/) override
    {
        unavailable();
    }
    ReturnCode moveAllComponents(updater_shared::IProgressVisualization& /*visualisation*/, bool /*unused*/) override
    {
        unavailable();
    }
    [[nodiscard]] bool hasComponent(const std::string& /*componentId*/) const override { return false; }
    ReturnCode verifyPendingVersion() override { unavailable(); }
    ReturnCode rollbackAllComponents(updater_shared::IProgressVisualization& /*visualisation*/) override
    {
        unavailable();
    }
    void addPostMoveAction(PostMoveAction /*action*/) override { }
};

} // namespace

RunnerServices runnerServices()
{
    return {
        [](const updater_shared::IUpdaterConfiguration& /*configuration*/, QSettings& /*selfUpdateRecords*/) {
            return std::unique_ptr<updater_shared::ComponentManagerInterface>(
                std::make_unique<UnavailableComponentManager>());
        },
        [](const std::string& updaterFolder, const std::string& updaterFileName, const std::string& downloadFolder,
            const commandline::CmdlineOptions& options, process_launching::ProcessLauncher& launcher,
            const fundamentals::Optional<std::string>& sessionArgument, bool elevate,
            const updater_shared::ElevationQuery& isElevated) {
            return updater_components::runReadyStrategy(
                updater_components::checkReadyStrategyArguments(updaterFolder, updaterFileName, downloadFolder),
                options, launcher, sessionArgument, elevate, isElevated);
        },
    };
}

} // namespace zel::updater
