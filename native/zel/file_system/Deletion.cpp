#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileAttributes.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"
#include "zel/fundamentals/clocks/ScopeTimer.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <fmt/format.h>

#include <cerrno>
#include <exception>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

constexpr const char* couldNotRemoveObject = "Could not remove '{}'.";

// Keeps a folder's permissions as they were before they were changed for a deletion; when the
// folder is still there afterwards, it gets them back.
class ModeRestore {
public:
    explicit ModeRestore(std::string folder)
        : m_folder(std::move(folder))
    {
        struct stat status { };
        if (::lstat(m_folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            m_identity = internals::Identity{status.st_dev, status.st_ino, true, false};
            m_mode = status.st_mode & 07777;
        }
    }
    ModeRestore(const ModeRestore&) = delete;
    ModeRestore& operator=(const ModeRestore&) = delete;
    ~ModeRestore()
    {
        const auto now = internals::identityOf(m_folder, false);
        if (!m_identity || !now || !now->sameObject(*m_identity)) {
            return;
        }
        if (::chmod(m_folder.c_str(), m_mode) != 0) {
            logging::logWarning("Could not give '{}' its permissions back, error code: {}.", m_folder, errno);
        }
    }

private:
    std::string m_folder;
    std::optional<internals::Identity> m_identity;
    mode_t m_mode = 0;
};

void logDeleted(const std::string& path)
{
    logging::fileSystemLogger.information("Deleted file: {}", path);
}

void logAbsent(const std::string& path)
{
    logging::fileSystemLogger.information("File {} does not exist. Treat as successful delete.", path);
}

} // namespace

namespace internals {

void removeTree(const std::string& folder, const std::string& root)
{
    try {
        const std::string targetFolder = parentDirectory(root);
        {
            QDirIterator entries(fundamentals::toQString(folder),
                QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (entries.hasNext()) {
                const std::string entry = entries.next().toStdString();
                const QFileInfo info = entries.fileInfo();
                // The link itself goes; what it points to keeps its permissions and its content.
                if (info.isSymLink()) {
                    removeObject(entry, targetFolder);
                    continue;
                }
                std::optional<ModeRestore> restore;
                if (info.isDir()) {
                    restore.emplace(entry);
                }
                // Clears the read-only flag, adds write permission and logs it.
                makeWritable(entry);
                if (info.isDir()) {
                    removeTree(entry, root);
                } else {
                    removeObject(entry, targetFolder);
                }
            }
        }
        makeWritable(folder);
        removeObject(folder, targetFolder);
    } catch (const std::exception& error) {
        const bool stillFolder = QFileInfo(fundamentals::toQString(folder)).isDir();
        throw DirectoryError(
            folder, fmt::format("Could not remove {} '{}'.", stillFolder ? "directory" : "file", folder), error);
    }
}

void removeObject(const std::string& object, const std::string& targetFolder)
{
    logging::fileSystemLogger.information(
        "Attempting to remove object '{}' by moving it to '{}' and then deleting.", object, targetFolder);
    const auto removeHere = [&object] {
        logging::fileSystemLogger.information("Attempting to delete object '{}'.", object);
        if (!removeInPlace(object)) {
            throw DirectoryError(object, fmt::format(couldNotRemoveObject, object));
        }
    };
    // Paths are case-sensitive here, so only the same text is the same folder.
    if (parentDirectory(object) == targetFolder) {
        removeHere();
        return;
    }
    if (!isSymbolicLink(object)) {
        setHidden(object, true);
    }
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        const std::string newPath
            = joinPath(targetFolder, fileName(object) + fundamentals::randomUppercaseLetters(randomLetterCount));
        logging::logInformation(movingLine, object, newPath);
        // Never over an entry that happens to have the same name.
        const int error = renameWithoutReplacing(object, newPath);
        if (error == EEXIST) {
            continue;
        }
        // A mount point below the tree, or a name with no room for the letters: removed where it is.
        if (error == EXDEV || error == ENAMETOOLONG) {
            removeHere();
            return;
        }
        if (error != 0) {
            throw FileError(object, fmt::format(couldNotMoveTo, newPath, error));
        }
        if (!removeInPlace(newPath)) {
            throw DirectoryError(newPath, fmt::format(couldNotRemoveObject, newPath));
        }
        return;
    }
    throw FileError(object, "No free name was found in '" + targetFolder + "'.");
}

} // namespace internals

void deleteFile(const Path& path)
{
    const std::string& text = path.text();
    if (text.empty()) {
        throw FileError(text, "Empty path passed.");
    }
    internals::requireUtf8<FileError>(text);
    // A plain absolute path needs neither the URL form nor Qt's file information: one unlink does
    // what the long way does first. Whatever else it meets takes the long way, which can make the
    // file or its folder writable.
    if (text.front() == '/') {
        if (::unlink(text.c_str()) == 0) {
            logDeleted(text);
            return;
        }
        if (errno == ENOENT) {
            logAbsent(text);
            return;
        }
    }
    QString local = fundamentals::toQString(text);
    if (const QUrl url(local); url.scheme() == QStringLiteral("file")) {
        local = url.toLocalFile();
    }
    const QFileInfo info(local);
    if (!info.isAbsolute()) {
        throw FileError(text, "Path is not absolute.");
    }
    const std::string folder = info.dir().absolutePath().toStdString();
    const std::string localPath = local.toStdString();
    if (!internals::isPresent(localPath)) {
        logAbsent(text);
        return;
    }
    QFile file(local);
    if (file.remove()) {
        logDeleted(text);
        return;
    }
    std::optional<ModeRestore> restore;
    if (!isWritable(folder)) {
        restore.emplace(folder);
        makeWritable(folder);
    }
    // Making a link writable would change what it points to.
    if (!internals::isSymbolicLink(localPath) && !isWritable(localPath)) {
        makeWritable(localPath);
    }
    if (file.remove()) {
        logDeleted(text);
        return;
    }
    throw FileError(text,
        fmt::format("Failed to delete file '{}' (code {}): {}", text, static_cast<int>(file.error()),
            file.errorString().toStdString()));
}

void deleteDirectory(const std::string& path, bool expectEmpty)
{
    const fundamentals::ScopeTimer timer("deleteDirectory (" + path + ") timer");
    if (path.empty()) {
        throw DirectoryError(path, "Empty path passed.");
    }
    internals::requireUtf8<DirectoryError>(path);
    if (!QDir::isAbsolutePath(fundamentals::toQString(path))) {
        throw DirectoryError(path, "Path is not absolute.");
    }
    // Read as a cleaned text: a root ending in "." or ".." cannot be removed as written, and its
    // entries would be moved into the folder being emptied.
    const std::string root = QDir::cleanPath(fundamentals::toQString(path)).toStdString();
    if (internals::isSymbolicLink(root)) {
        logging::fileSystemLogger.information("'{}' is a link; removing the link and not what it points to.", path);
        if (::unlink(root.c_str()) != 0 && errno != ENOENT) {
            throw DirectoryError(path, fmt::format("Could not remove the link; error code: {}", errno));
        }
        return;
    }
    if (!QDir(fundamentals::toQString(root)).exists()) {
        logging::fileSystemLogger.information("Directory '{}' does not exist. Treating as successful delete.", path);
        return;
    }
    if (expectEmpty && !isDirectoryEmpty(root)) {
        throw DirectoryError(path, "Directory is not empty.");
    }
    // Back to its permissions when the folder survives a failure.
    std::optional<ModeRestore> restore;
    if (!isWritable(root)) {
        logging::fileSystemLogger.information("Making the directory '{}' writable prior to deletion.", path);
        restore.emplace(root);
        makeWritable(root);
    }
    internals::removeTree(root, root);
    logging::logInformation("The directory '{}' was deleted {}.", path, expectEmpty ? "(it was empty)" : "recursively");
}

bool deleteFileOrDirectory(const std::string& path)
{
    try {
        if (!exists(path)) {
            logging::fileSystemLogger.information(
                "Attempted to delete a non-existent file or directory. Acting as if delete was successful: {}", path);
            return true;
        }
        // A link is deleted as a file, also when it points to a folder.
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            deleteFile(Path(path));
        } else {
            deleteDirectory(path, isDirectoryEmpty(path));
        }
        return true;
    } catch (const std::exception& error) {
        logging::logError("Could not remove '{}'. Error: {}", path, error.what());
        return false;
    }
}

} // namespace zel::file_system
