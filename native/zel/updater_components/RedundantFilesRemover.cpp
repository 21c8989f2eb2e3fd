/*
 * Deletes files that the replaced version had and the new one does not, then the folders this
 * leaves empty. The constructors turn the new version's paths into a set of normalised texts, and
 * run tests each old file against that set, the uninstaller's names and the install folders before
 * deleting it. Normalised texts serve for comparing only; the disk is accessed by the recorded
 * spelling. The two functions in internals are shared with the checks of the move commit, so a
 * change to them affects both.
 */
#include "zel/updater_components/RedundantFilesRemover.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/updater_components/RealFolders.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include <QtCore/QString>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zel::updater_components {

namespace internals {

// "/Opt/App/../Lib/X.DLL" becomes "/opt/lib/x.dll": the ".." goes as text, without asking the
// disk, and then the case is folded. The ASCII branch is a shortcut that must give the same result
// as the longer way, or equal paths would no longer match.
std::string caseFoldedLexicalPath(const std::string& path)
{
    std::string slashes = updater_settings::slashSeparatedPath(path);
    // Plain ASCII in its normal form already, as recorded paths are: case folding is lowering.
    if (updater_shared::isPlainAbsolutePath(slashes) && fundamentals::isAscii(slashes)) {
        return fundamentals::lowerAscii(std::move(slashes));
    }
    std::string normal = std::filesystem::path(slashes).lexically_normal().generic_string();
    // lexically_normal keeps a separator at the end, so "/opt/app/" would differ from "/opt/app".
    // The size test leaves the root "/" whole.
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return QString::fromStdString(normal).toCaseFolded().toStdString();
}

// Both arguments must come from caseFoldedLexicalPath, since the stem is compared in lower case
// and the folder as a plain prefix.
bool isUninstallerFile(const std::string& normalisedPath, const std::string& normalisedFolder)
{
    const std::string prefix = normalisedFolder == "/" ? normalisedFolder : normalisedFolder + "/";
    if (normalisedFolder.empty() || !normalisedPath.starts_with(prefix)) {
        return false;
    }
    const std::string name = normalisedPath.substr(prefix.size());
    const std::string stem = "unins";
    if (!name.starts_with(stem)) {
        return false;
    }
    const auto digitsEnd = std::find_if(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
        [](char character) { return std::isdigit(static_cast<unsigned char>(character)) == 0; });
    // "unins000.exe" passes: digits follow the stem and the first character after them is a dot.
    // "unins.exe" has no digits and "unins000" has no dot. The search for '/' rules out
    // "unins0.d/x", which lies in a subfolder.
    return digitsEnd != name.begin() + static_cast<std::ptrdiff_t>(stem.size()) && digitsEnd != name.end()
        && *digitsEnd == '.' && name.find('/') == std::string::npos;
}

} // namespace internals

namespace {

using internals::caseFoldedLexicalPath;

// Records written before the separators were unified name files with '\': each is used, from its
// existence check on, by its one form.
std::vector<std::string> inNormalForm(std::vector<std::string> paths)
{
    for (auto& path : paths) {
        path = updater_settings::slashSeparatedPath(path);
    }
    return paths;
}

bool isStrictlyUnder(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path == folder) {
        return false;
    }
    // The separator at the end keeps "/opt/application" from counting as inside "/opt/app". The
    // root already ends in one.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return path.starts_with(prefix);
}

bool isInsideOneOf(
    const std::vector<std::string>& installFolders, const std::string& path, const std::string& normalisedPath)
{
    // Both tests are needed: the text test excludes the install folder itself and anything outside
    // it, and isReallyInside catches a link on the way that leads out. The latter gets the
    // original spelling, because a case-folded path may not exist on disk.
    return std::any_of(installFolders.begin(), installFolders.end(), [&](const std::string& folder) {
        return !folder.empty() && isStrictlyUnder(normalisedPath, caseFoldedLexicalPath(folder))
            && isReallyInside(folder, path);
    });
}

std::vector<std::string> installFoldersOf(
    const std::vector<std::shared_ptr<updater_shared::UpdatableComponent>>& components)
{
    std::vector<std::string> folders;
    for (const auto& component : components) {
        folders.push_back(component->installPath);
    }
    return folders;
}

} // namespace

void removeEmptiedFolders(const std::string& path, const std::vector<std::string>& installFolders)
{
    std::error_code error;
    // A path that is still there, even as a dangling link, keeps its folder in use, so there is
    // nothing to clear.
    if (path.empty() || std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return;
    }
    // With "/opt/app/a/b/c" gone and "/opt/app" as install folder, the walk tries "/opt/app/a/b",
    // then "/opt/app/a", and ends at "/opt/app", which is not strictly inside itself.
    for (auto folder = std::filesystem::path(path).parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        const std::string text = folder.string();
        // A link is neither followed nor removed.
        if (!isInsideOneOf(installFolders, text, caseFoldedLexicalPath(text))
            || std::filesystem::is_symlink(folder, error) || !std::filesystem::is_directory(folder, error)
            || !std::filesystem::is_empty(folder, error) || error || !std::filesystem::remove(folder, error)) {
            // Any failed test or error ends the walk, as a folder that stays keeps its parents
            // from being empty. remove is not recursive, so a file that appears after the is_empty
            // test makes it fail and is not lost.
            return;
        }
        logging::logInformation("Deleted the emptied folder '{}'.", text);
    }
}

// m_installFolders is built from m_components after the parameter was moved into it, so
// m_components must stay declared before it in the class.
RedundantFilesRemover::RedundantFilesRemover(
    std::vector<std::shared_ptr<updater_shared::UpdatableComponent>> components, std::vector<std::string> oldFiles,
    std::vector<std::string> oldSymlinks, const fundamentals::Optional<std::string>& clientFolder, QSettings& settings)
    : m_components(std::move(components))
    , m_installFolders(installFoldersOf(m_components))
    , m_oldFiles(inNormalForm(std::move(oldFiles)))
    , m_oldSymlinks(std::move(oldSymlinks))
{
    // If the settings still held the previous records, the old files would be found in m_kept and
    // none of them would be deleted.
    for (const auto& component : m_components) {
        for (const auto& path : updater_settings::readComponentFiles(settings, component->id)) {
            m_kept.insert(caseFoldedLexicalPath(path));
        }
        for (const auto& [source, target] : updater_settings::readComponentSymlinks(settings, component->id)) {
            m_kept.insert(caseFoldedLexicalPath(source));
        }
    }
    if (clientFolder.hasValue() && !clientFolder.value().empty()) {
        m_clientFolder = caseFoldedLexicalPath(clientFolder.value());
    }
}

RedundantFilesRemover::RedundantFilesRemover(
    std::vector<std::shared_ptr<updater_shared::UpdatableComponent>> components, std::vector<std::string> oldFiles,
    std::vector<std::string> oldSymlinks, const fundamentals::Optional<std::string>& clientFolder,
    const std::vector<std::string>& newPaths)
    : m_components(std::move(components))
    , m_installFolders(installFoldersOf(m_components))
    , m_oldFiles(inNormalForm(std::move(oldFiles)))
    , m_oldSymlinks(std::move(oldSymlinks))
{
    // newPaths must cover the files and links of every component, since an old file missing from
    // it is open to deletion.
    for (const auto& path : newPaths) {
        m_kept.insert(caseFoldedLexicalPath(path));
    }
    if (clientFolder.hasValue() && !clientFolder.value().empty()) {
        m_clientFolder = caseFoldedLexicalPath(clientFolder.value());
    }
}

bool RedundantFilesRemover::isKept(const std::string& normalisedPath) const
{
    return m_kept.contains(normalisedPath)
        || (m_clientFolder.hasValue() && internals::isUninstallerFile(normalisedPath, m_clientFolder.value()));
}

void RedundantFilesRemover::run()
{
    logging::logInformation("Cleaning up redundant files...");
    if (m_oldFiles.empty() && m_oldSymlinks.empty()) {
        logging::logInformation("No old files or symlinks to remove, aborting RedundantFilesRemover.");
        return;
    }
    // One component with staged files is enough for the old files of all components to be
    // examined.
    const bool anyMoved = std::any_of(m_components.begin(), m_components.end(),
        [](const auto& component) { return !component->stagedFiles.empty(); });
    if (!anyMoved) {
        logging::logInformation("No changes to components, aborting RedundantFilesRemover.");
        return;
    }
    for (const auto& path : m_oldFiles) {
        // The try lies inside the loop so that a file that cannot be deleted does not keep the
        // remaining ones from being handled.
        try {
            if (path.empty() || !file_system::fileExists(path)) {
                logging::logDebug("Skipping '{}'. Reason: {}.", path, "file doesn't exist or is a directory");
                continue;
            }
            const std::string normalised = caseFoldedLexicalPath(path);
            if (isKept(normalised)) {
                logging::logDebug("Skipping '{}'. Reason: {}.", path, "file is blacklisted");
                continue;
            }
            if (!isInsideOneOf(m_installFolders, path, normalised)) {
                logging::logDebug("File not white-listed: '{}'. Cannot delete.", path);
                continue;
            }
            logging::logInformation("Deleting file '{}'.", path);
            file_system::deleteFile(file_system::Path(path));
        } catch (const std::exception& exception) {
            logging::logWarning("Could not delete file: '{}'. {}", path, exception.what());
        }
    }
    // Also for files an earlier, interrupted run removed.
    for (const auto& path : m_oldFiles) {
        // Runs after all deletions, so a folder that held several old files is already empty at
        // the first of them. Files that were kept or could not be deleted are still present, and
        // the call returns at once for them.
        removeEmptiedFolders(path, m_installFolders);
    }
}

} // namespace zel::updater_components
