/*
 * Decides whether the folder holding a path lies below a base once links are followed. The
 * constructor resolves the base; isInside then walks the folders on the way through foldersAreReal
 * and falls back on resolvedInside when it meets a link or another surprise. Folders found real
 * are remembered, which spares later paths the same lookups. The path's last part is not resolved,
 * so a link there is judged by where it lies. What cannot be resolved counts as outside.
 */
#include "zel/updater_components/RealFolderCheck.h"

#include "zel/error_handling/TracedError.h"
#include "zel/updater_shared/ManifestFilePaths.h"

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace zel::updater_components {

namespace {

// The folder with the links resolved in the part that exists; empty when a link there leads
// nowhere (whatever would be made through it could land anywhere) or the folder cannot be read.
std::optional<std::filesystem::path> realFolder(const std::filesystem::path& folder)
{
    std::filesystem::path existing = folder.lexically_normal();
    std::filesystem::path rest;
    // Climbs to the nearest existing folder and collects the missing names. For "/srv/a/b" with
    // only "/srv" present, existing ends as "/srv" and rest as "a/b/", which is joined again after
    // resolving.
    for (;;) {
        std::error_code error;
        if (std::filesystem::exists(existing, error)) {
            break;
        }
        // Only a missing entry is passed over, never a link that leads nowhere.
        const auto entry = std::filesystem::symlink_status(existing, error);
        // The root is its own parent, so without the second condition the climb might not end.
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

RealFolderCheck::RealFolderCheck(const std::filesystem::path& base)
    : m_base(base)
    , m_normalBase(base.lexically_normal())
{
    // "/opt/app/" stays with its slash after normalising, and isInside measures by the base's
    // length, so it becomes "/opt/app".
    if (m_normalBase.has_relative_path() && !m_normalBase.has_filename()) {
        m_normalBase = m_normalBase.parent_path();
    }
    try {
        m_realBase = realFolder(m_normalBase);
    } catch (...) {
        m_realBase.reset();
    }
}

bool RealFolderCheck::resolvedInside(const std::filesystem::path& path) const
{
    const auto realParent = realFolder(path.lexically_normal().parent_path());
    if (!realParent) {
        return false;
    }
    // Against "/opt/app", a parent "/opt/app/x" gives "x" and passes, the base itself gives ".",
    // and "/opt/other" gives "../other" and is refused.
    const auto inside = realParent->lexically_relative(*m_realBase);
    return !inside.empty() && *inside.begin() != "..";
}

bool RealFolderCheck::isInside(const std::filesystem::path& path) noexcept
{
    try {
        if (!m_realBase) {
            return false;
        }
        const std::string& base = m_normalBase.native();
        const std::string& text = path.native();
        // Written plainly below the base: the folders on the way are the text's own beginnings.
        if (updater_shared::isPlainAbsolutePath(base) && updater_shared::isPlainAbsolutePath(text)
            && text.size() > base.size() + 1 && text.starts_with(base) && text[base.size()] == '/') {
            // The slash test keeps "/opt/apple/x" from passing as below "/opt/app".
            return foldersAreReal(text.substr(0, text.rfind('/')), path);
        }
        const std::filesystem::path parent = path.lexically_normal().parent_path();
        const std::filesystem::path below = parent.lexically_relative(m_normalBase);
        // A path outside by its text may still lead inside through a link, so it is resolved
        // rather than refused.
        if (!m_normalBase.is_absolute() || below.empty() || *below.begin() == "..") {
            return resolvedInside(path);
        }
        return below == "." || foldersAreReal((m_normalBase / below).native(), path);
    } catch (...) {
        return false;
    }
}

bool RealFolderCheck::foldersAreReal(const std::string& parent, const std::filesystem::path& path)
{
    const std::size_t baseLength = m_normalBase.native().size();
    if (parent.size() <= baseLength) {
        return true;
    }
    // Goes from the top down: for "/opt/app/a/b" below "/opt/app" it looks at "/opt/app/a", then
    // at the whole. A link higher up is thus met before anything is looked at through it.
    for (std::size_t end = parent.find('/', baseLength + 1);; end = parent.find('/', end + 1)) {
        std::string folder = parent.substr(0, end);
        if (!m_realFolders.contains(folder)) {
            struct stat status { };
            if (::lstat(folder.c_str(), &status) != 0) {
                // The rest is missing too and is made as written, below a real folder.
                return errno == ENOENT || resolvedInside(path);
            }
            if (!S_ISDIR(status.st_mode)) {
                return resolvedInside(path);
            }
            // Only real folders are remembered; a missing one may be made later as something else
            // and is looked at again.
            m_realFolders.insert(std::move(folder));
        }
        if (end == std::string::npos) {
            return true;
        }
    }
}

void RealFolderCheck::requireInside(const std::filesystem::path& path)
{
    if (!isInside(path)) {
        throw error_handling::TracedError(
            fmt::format("'{}' leads out of '{}' through a link.", path.string(), m_base.string()));
    }
}

} // namespace zel::updater_components
