#include "zel/updater_components/RecordChecks.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Version.h"
#include "zel/updater_components/ManifestPaths.h"
#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_components/RealFolders.h"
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

InstalledPaths::InstalledPaths(const std::string& installFolder)
    : m_empty(installFolder.empty())
    , m_base(std::filesystem::path(installFolder).lexically_normal())
    , m_links(m_base)
{
}

bool InstalledPaths::contains(const std::string& path) noexcept
{
    try {
        if (m_empty || path.find('\0') != std::string::npos) {
            return false;
        }
        const std::filesystem::path full(path);
        const std::string& base = m_base.native();
        // Joined as the mover joins them, with nothing that the lexical checks below could find.
        if (isPlainAbsolutePath(base) && isPlainAbsolutePath(path) && path.size() > base.size() + 1
            && path.starts_with(base) && path[base.size()] == '/'
            && path.find('\\', base.size()) == std::string::npos) {
            return isSafeManifestPath(std::string_view(path).substr(base.size() + 1)) && m_links.isInside(full);
        }
        // Written as the mover joins them: no "." or ".." that a lexical comparison would hide.
        if (full.lexically_normal() != full || !full.is_absolute() || !m_base.is_absolute()) {
            return false;
        }
        const std::filesystem::path relative = full.lexically_relative(m_base);
        return !relative.empty() && isSafeManifestPath(relative.generic_string())
            && joinManifestPath(m_base, relative.generic_string()) == full && m_links.isInside(full);
    } catch (const std::exception&) {
        return false;
    }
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
