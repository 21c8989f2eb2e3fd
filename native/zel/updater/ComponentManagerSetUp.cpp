#include "zel/updater/ComponentManagerSetUp.h"

#include "zel/error_handling/TracedError.h"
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
        [](const std::string& /*updaterFolder*/, const std::string& /*updaterFileName*/,
            const std::string& /*downloadFolder*/, process_launching::ProcessLauncher& /*launcher*/,
            const fundamentals::Optional<std::string>& /*sessionArgument*/,
            bool /*elevate*/) -> updater_metadata::UpdateStrategy {
            throw error_handling::TracedError("The Ready strategy is not available in this build.");
        },
    };
}

} // namespace zel::updater
