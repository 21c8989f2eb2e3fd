/*
 * Builds the relative path of a component's file list from its id, a fixed generation number and
 * the channel that validateChannel returns.
 */
#include "zel/updater_components/ManifestPaths.h"

#include "zel/updater_shared/UpdatableComponent.h"

#include <fmt/format.h>

namespace zel::updater_components {

namespace {

constexpr int manifestGeneration = 7;

} // namespace

std::string manifestPath(const std::string& componentId, const std::string& channel)
{
    return fmt::format(
        "{}/{}/{}/files-windows.json", componentId, manifestGeneration, updater_shared::validateChannel(channel));
}

} // namespace zel::updater_components
