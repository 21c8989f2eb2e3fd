#include "zel/updater_components/RecordChecks.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Version.h"
#include "zel/updater_components/InstalledPaths.h"
#include "zel/updater_components/ManifestPaths.h"
#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_settings/MountPoint.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include <fmt/format.h>

#include <exception>
#include <filesystem>
#include <set>

namespace zel::updater_components {
namespace {

using error_handling::TracedError;

void requireInstalledPaths(const std::string& id, InstalledPaths& installed, const std::vector<std::string>& paths)
{
    for (const auto& path : paths) {
        if (!installed.contains(path)) {
            throw TracedError(
                fmt::format("The move commit names '{}' for component '{}', outside its install folder.", path, id));
        }
    }
}

} // namespace

ConfiguredComponents configuredComponents(const commandline::CmdlineOptions& options)
{
    ConfiguredComponents configured;
    if (options.updateRedist() && options.redistUpdatePath().hasValue()) {
        configured.emplace(updater_settings::updaterComponent, options.redistUpdatePath().value());
    }
    if (options.updateClient() && options.clientUpdatePath().hasValue()) {
        configured.emplace(updater_settings::launcherComponent, options.clientUpdatePath().value());
    }
    return configured;
}

bool isInstalledPath(const std::string& installFolder, const std::string& path) noexcept
{
    try {
        return InstalledPaths(installFolder).contains(path);
    } catch (const std::exception&) {
        return false;
    }
}

void checkCommitIsPending(const MoveCommit& commit, const PendingUpdate& pending)
{
    std::set<std::string> named;
    for (const auto& component : commit.components) {
        named.insert(component.id);
        const auto version = pending.versions.find(component.id);
        if (version != pending.versions.end() && fundamentals::Version::parse(component.version) != version->second) {
            throw TracedError(fmt::format("The move commit gives version {} for '{}', not the pending {}.",
                component.version, component.id, version->second));
        }
        if (!pending.channels.contains(component.channel)) {
            throw TracedError(
                fmt::format("The move commit gives the channel '{}' for '{}', which this run cannot have.",
                    component.channel, component.id));
        }
    }
    for (const auto& id : pending.recordedComponents) {
        if (!named.contains(id)) {
            throw TracedError(fmt::format("The move commit does not name '{}', whose move record is there.", id));
        }
    }
}

void checkMoveCommit(const MoveCommit& commit, const ConfiguredComponents& configured)
{
    std::set<std::string> seen;
    for (const auto& component : commit.components) {
        const auto found = configured.find(component.id);
        if (found == configured.end() || !seen.insert(component.id).second) {
            throw TracedError(fmt::format("The move commit names the component '{}', which this run is not for or "
                                          "which it names twice.",
                component.id));
        }
        if (std::filesystem::path(component.installPath).lexically_normal()
            != std::filesystem::path(found->second).lexically_normal()) {
            throw TracedError(fmt::format("The move commit gives '{}' as the install folder of '{}', not '{}'.",
                component.installPath, component.id, found->second));
        }
        if (updater_shared::validateChannel(component.channel) != component.channel) {
            throw TracedError(fmt::format("The move commit gives no channel for '{}'.", component.id));
        }
        try {
            (void)fundamentals::Version::parse(component.version);
        } catch (const std::exception& error) {
            throw TracedError(fmt::format("The move commit gives no version for '{}'.", component.id), error);
        }
        InstalledPaths installed(found->second);
        requireInstalledPaths(component.id, installed, component.files);
        requireInstalledPaths(component.id, installed, component.oldFiles);
        requireInstalledPaths(component.id, installed, component.oldSymlinks);
        for (const auto& [source, target] : component.symlinks) {
            requireInstalledPaths(component.id, installed, {source});
        }
    }
}

void checkMoveRecord(const MoveRecord& record)
{
    for (const auto* paths : {&record.replaced, &record.created}) {
        for (const auto& path : *paths) {
            if (!isSafeManifestPath(path)) {
                throw TracedError("The move record holds an entry that is no manifest path.");
            }
        }
    }
}

} // namespace zel::updater_components
