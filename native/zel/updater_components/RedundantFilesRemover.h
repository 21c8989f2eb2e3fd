#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class QSettings;

namespace zel::updater_shared {
struct UpdatableComponent;
}

namespace zel::updater_components {

// After a successful move, deletes the files that only the replaced version of the components
// had. A file goes only when the previous records list it, it exists, the new records do not list
// it, it is not one of the uninstaller files of the client folder, and it lies inside the install
// folder of one of the components (the records are a file the user can write). A folder left empty
// by the files that went, and by those already gone, goes too. Paths are compared as normalised text
// with letter case folded, never as patterns. Worker thread only.
class RedundantFilesRemover {
public:
    // Reads the new records from the settings, which must already hold them.
    RedundantFilesRemover(std::vector<std::shared_ptr<updater_shared::UpdatableComponent>> components,
        std::vector<std::string> oldFiles, std::vector<std::string> oldSymlinks,
        const fundamentals::Optional<std::string>& clientFolder, QSettings& settings);
    // With the paths of the new version's files and links given, before the records hold them.
    RedundantFilesRemover(std::vector<std::shared_ptr<updater_shared::UpdatableComponent>> components,
        std::vector<std::string> oldFiles, std::vector<std::string> oldSymlinks,
        const fundamentals::Optional<std::string>& clientFolder, const std::vector<std::string>& newPaths);

    // Never throws; a file that cannot be deleted is logged and skipped.
    void run();

private:
    [[nodiscard]] bool isKept(const std::string& normalisedPath) const;

    std::vector<std::shared_ptr<updater_shared::UpdatableComponent>> m_components;
    std::vector<std::string> m_installFolders;
    std::vector<std::string> m_oldFiles;
    std::vector<std::string> m_oldSymlinks;
    // Normalised paths of the new version's files and links.
    std::set<std::string> m_kept;
    fundamentals::Optional<std::string> m_clientFolder;
};

// Once the path is gone, removes the folders above it that are empty now, from its own folder
// upwards, while they lie inside one of the install folders (links resolved); the install folders
// themselves stay. A folder that still holds anything ends the walk, and a link is neither
// followed nor removed. What the removal of an old file or of a backup emptied goes this way.
void removeEmptiedFolders(const std::string& path, const std::vector<std::string>& installFolders);

namespace internals {

// For comparing only: updater_settings::slashSeparatedPath with ".." segments resolved as text and
// letter case folded, so that two texts naming the same path in the records compare equal.
[[nodiscard]] std::string caseFoldedLexicalPath(const std::string& path);

// The uninstaller's files: "unins", digits, a dot and any extension, directly in the folder.
[[nodiscard]] bool isUninstallerFile(const std::string& normalisedPath, const std::string& normalisedFolder);

} // namespace internals

} // namespace zel::updater_components
