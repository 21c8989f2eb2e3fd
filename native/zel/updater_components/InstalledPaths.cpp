/*
 * Judges whether a path lies in one install folder by two tests: its text must be a safe path
 * below the base, then m_links must find it inside. Ordinary absolute paths take a cheap
 * comparison of text, and the rest go through std::filesystem's lexical functions.
 */
#include "zel/updater_components/InstalledPaths.h"

#include "zel/updater_shared/ManifestFilePaths.h"

#include <exception>
#include <string_view>

namespace zel::updater_components {

// m_links is built from m_base, so m_base has to stay declared before it in the class.
InstalledPaths::InstalledPaths(const std::string& installFolder)
    : m_empty(installFolder.empty())
    , m_base(std::filesystem::path(installFolder).lexically_normal())
    , m_links(m_base)
{
}

bool InstalledPaths::contains(const std::string& path) noexcept
{
    try {
        // System calls end a path at a null character, so the path opened would be shorter than
        // the one checked here.
        if (m_empty || path.find('\0') != std::string::npos) {
            return false;
        }
        const std::filesystem::path full(path);
        const std::string& base = m_base.native();
        // Joined as the mover joins them, with nothing that the lexical checks below could find.
        if (updater_shared::isPlainAbsolutePath(base) && updater_shared::isPlainAbsolutePath(path)
            && path.size() > base.size() + 1 && path.starts_with(base) && path[base.size()] == '/'
            && path.find('\\', base.size()) == std::string::npos) {
            // With the base "/opt/zel", 8 characters long, "/opt/zel/bin/a" is judged as "bin/a",
            // while "/opt/zelda/a" has no separator at index 8 and does not get here.
            return updater_shared::isSafeManifestPath(std::string_view(path).substr(base.size() + 1))
                && m_links.isInside(full);
        }
        // Written as the mover joins them: no "." or ".." that a lexical comparison would hide.
        if (full.lexically_normal() != full || !full.is_absolute() || !m_base.is_absolute()) {
            return false;
        }
        const std::filesystem::path relative = full.lexically_relative(m_base);
        return !relative.empty() && updater_shared::isSafeManifestPath(relative.generic_string())
            && updater_shared::joinManifestPath(m_base, relative.generic_string()) == full && m_links.isInside(full);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace zel::updater_components
