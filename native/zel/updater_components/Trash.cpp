/*
 * Removes files, links and whole folders by way of a trash folder inside the download folder. A
 * real folder is renamed into the trash under a fresh name and deleted from there, while anything
 * else is deleted at its own path. Clearing a folder sends its entries through the same
 * single-path removal and then empties the trash. Exceptions derived from std::exception end in
 * the log, and the removals turn them into false.
 */
#include "zel/updater_components/Trash.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace zel::updater_components {
namespace {

constexpr std::uint8_t randomLetterCount = 10;
constexpr int nameAttempts = 16;

} // namespace

bool Trash::isRealFolder(const std::string& path) noexcept
{
    // lstat looks at the path itself, so a link to a folder gives false, as does a path that
    // cannot be read. Deletion therefore never takes a link for the folder behind it.
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Trash::Trash(const std::string& downloadFolder)
    : m_folder(file_system::joinPath(downloadFolder, folderName))
{
}

void Trash::empty() const noexcept
{
    try {
        std::error_code error;
        if (!isRealFolder(m_folder)) {
            return;
        }
        // With the error code, a trash that cannot be opened gives an empty loop. A failure while
        // stepping to the next entry still throws and ends in the catch below.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
            // Deleting a folder in here renames its content into this folder, never out of it.
            (void)file_system::deleteFileOrDirectory(entry.path().string());
        }
    } catch (const std::exception& exception) {
        logging::logWarning("Could not empty the trash folder '{}': {}", m_folder, exception.what());
    }
}

bool Trash::discard(const std::string& path) const noexcept
{
    try {
        if (!isRealFolder(path)) {
            return file_system::deleteFileOrDirectory(path);
        }
        std::error_code error;
        // The error is not looked at: without a trash folder the rename below fails with something
        // other than EEXIST, and the folder is deleted in place.
        std::filesystem::create_directories(m_folder, error);
        for (int attempt = 0; attempt < nameAttempts; ++attempt) {
            // Each attempt draws new letters, so "7.1" may become "7.1.QWERTYUIOP", and folders of
            // the same name can lie in the trash together.
            const std::string name = std::filesystem::path(path).filename().string() + "."
                + fundamentals::randomUppercaseLetters(randomLetterCount);
            const std::string inTrash = file_system::joinPath(m_folder, name);
            // RENAME_NOREPLACE makes a taken name fail with EEXIST, where a plain rename would
            // silently replace an empty folder. Only that error is worth another name.
            if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, inTrash.c_str(), RENAME_NOREPLACE) == 0) {
                return file_system::deleteFileOrDirectory(inTrash);
            }
            if (errno != EEXIST) {
                break;
            }
        }
        // Another file system, or no room for the trash: deleted where it is.
        return file_system::deleteFileOrDirectory(path);
    } catch (const std::exception& exception) {
        logging::logError("Could not remove '{}'. Error: {}", path, exception.what());
        return false;
    }
}

bool Trash::discardContentOf(const std::string& folder) const noexcept
{
    bool cleared = true;
    try {
        std::error_code error;
        // The paths are collected first because discarding changes the very folder that the
        // iterator walks.
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().filename() != folderName) {
                entries.push_back(entry.path().string());
            }
        }
        for (const auto& entry : entries) {
            // The call stands before "&& cleared", so one failure does not keep the later entries
            // from being discarded.
            cleared = discard(entry) && cleared;
        }
    } catch (const std::exception& exception) {
        logging::logWarning("Could not empty '{}': {}", folder, exception.what());
        cleared = false;
    }
    empty();
    return cleared;
}

} // namespace zel::updater_components
