#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace zel::updater_components {

// isReallyInside (RealFolders.h) for many paths below one base: the base is resolved once, and
// each real folder on the way is looked at once, with one lstat, as long as the check lives. A
// link on the way, or anything else a folder should not be, is resolved the long way. For one
// operation on one thread: a folder found real stays real for it. A copy knows what the original
// knew, so a copy of one that never answered carries only the resolved base.
class RealFolderCheck {
public:
    explicit RealFolderCheck(const std::filesystem::path& base);

    // The base as given.
    [[nodiscard]] const std::filesystem::path& base() const noexcept { return m_base; }

    [[nodiscard]] bool isInside(const std::filesystem::path& path) noexcept;
    // Throws TracedError naming both paths unless isInside.
    void requireInside(const std::filesystem::path& path);

private:
    [[nodiscard]] bool resolvedInside(const std::filesystem::path& path) const;
    // Whether each folder of the parent below the base is a real one; the path's answer otherwise.
    [[nodiscard]] bool foldersAreReal(const std::string& parent, const std::filesystem::path& path);

    // As given, for the messages, and as compared.
    std::filesystem::path m_base;
    std::filesystem::path m_normalBase;
    // Empty when the base cannot be resolved: then nothing is inside.
    std::optional<std::filesystem::path> m_realBase;
    // Folders below the base, as written, found to be folders and no link.
    std::set<std::string> m_realFolders;
};

} // namespace zel::updater_components
