#include "zel/updater_components/RealFolders.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>

namespace zel::updater_components {

namespace {

// The folder with the links resolved in the part that exists; empty when a link there leads
// nowhere (whatever would be made through it could land anywhere) or the folder cannot be read.
std::optional<std::filesystem::path> realFolder(const std::filesystem::path& folder)
{
    std::filesystem::path existing = folder.lexically_normal();
    std::filesystem::path rest;
    for (;;) {
        std::error_code error;
        if (std::filesystem::exists(existing, error)) {
            break;
        }
        // Only a missing entry is passed over, never a link that leads nowhere.
        const auto entry = std::filesystem::symlink_status(existing, error);
        if (entry.type() != std::filesystem::file_type::not_found || !existing.has_relative_path()) {
            return std::nullopt;
        }
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    std::error_code error;
    const auto real = std::filesystem::canonical(existing, error);
    if (error) {
        return std::nullopt;
    }
    return (real / rest).lexically_normal();
}

} // namespace

bool isReallyInside(const std::filesystem::path& base, const std::filesystem::path& path) noexcept
{
    try {
        const auto realBase = realFolder(base);
        const auto realParent = realFolder(path.lexically_normal().parent_path());
        if (!realBase || !realParent) {
            return false;
        }
        const auto inside = realParent->lexically_relative(*realBase);
        return !inside.empty() && *inside.begin() != "..";
    } catch (...) {
        return false;
    }
}

void requireReallyInside(const std::filesystem::path& base, const std::filesystem::path& path)
{
    if (!isReallyInside(base, path)) {
        throw error_handling::TracedError(
            fmt::format("'{}' leads out of '{}' through a link.", path.string(), base.string()));
    }
}

void requireNoLink(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error))) {
        throw error_handling::TracedError(fmt::format("'{}' is a link, not a folder.", folder.string()));
    }
}

void replaceLinkWithFolder(const std::string& folder)
{
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error))) {
        logging::logWarning("'{}' is a link; a folder of its own takes its place.", folder);
        // Removes the link itself.
        if (!std::filesystem::remove(folder, error) && error) {
            throw error_handling::TracedError(
                fmt::format("Could not remove the link '{}': {}", folder, error.message()));
        }
    }
    file_system::createDirectories(folder);
}

} // namespace zel::updater_components
