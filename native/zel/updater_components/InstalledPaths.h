#pragma once

#include "zel/updater_components/RealFolderCheck.h"

#include <filesystem>
#include <string>

namespace zel::updater_components {

// isInstalledPath (RecordChecks.h) for many paths of one install folder, whose folders are looked
// at once (see RealFolderCheck).
class InstalledPaths {
public:
    explicit InstalledPaths(const std::string& installFolder);

    [[nodiscard]] bool contains(const std::string& path) noexcept;

private:
    bool m_empty;
    std::filesystem::path m_base;
    RealFolderCheck m_links;
};

} // namespace zel::updater_components
