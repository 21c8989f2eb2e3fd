#include "zel/updater_metadata/UpdaterParameters.h"

#include "zel/json/JsonFiles.h"

#include <utility>

namespace zel::updater_metadata {

UpdaterParameters::UpdaterParameters(std::string component, std::string executable)
    : updaterComponent(std::move(component))
    , updaterExecutable(std::move(executable))
{
}

UpdaterParameters::~UpdaterParameters() = default;

std::chrono::seconds UpdaterParameters::checkInterval() const
{
    return std::chrono::seconds(json::readConfigValue<int>("selfUpdateCheckIntervalSeconds", 3600));
}

std::chrono::seconds UpdaterParameters::runInterval() const
{
    return std::chrono::seconds(json::readConfigValue<int>("selfUpdateRunIntervalSeconds", 21600));
}

} // namespace zel::updater_metadata
