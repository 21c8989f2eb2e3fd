#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DeleteMoveCopyInternals.h"
#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileAttributes.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/ScopeTimer.h"
#include "zel/fundamentals/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

constexpr const char* movingLine = "Moving '{}' to '{}'.";
constexpr const char* copyingFileLine = "Copying file '{}' to '{}'.";
constexpr const char* couldNotRemoveObject = "Could not remove '{}'.";
constexpr const char* couldNotMoveTo = "Could not move to {}; Error code: {}";
constexpr const char* couldNotCopyTo = "Could not copy to {}; Error code: {}";

constexpr std::uint8_t randomLetterCount = 8;
constexpr std::size_t longestTemporaryPath = 260;
// Fresh names are drawn again when one is taken; this many takes in a row mean something is wrong.
constexpr int nameAttempts = 16;

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool directory = false;
    bool link = false;

    [[nodiscard]] bool sameObject(const Identity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// What the system finds at the path: the link itself unless told to follow it.
std::optional<Identity> identityOf(const std::string& path, bool followLink)
{
    struct stat status { };
    const int result = followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino, S_ISDIR(status.st_mode), S_ISLNK(status.st_mode)};
}

bool isPresent(const std::string& path)
{
    return identityOf(path, false).has_value();
}

bool isSymbolicLink(const std::string& path)
{
    const auto identity = identityOf(path, false);
    return identity && identity->link;
}

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == Path::separator) {
        path.pop_back();
    }
    return path;
}

// The folder the system looks in for the last component, as written: nothing is cleaned, since
// "link/.." is not the folder that holds "link".
std::string parentText(const std::string& path)
{
    const std::string trimmed = withoutTrailingSeparators(path);
    const auto slash = trimmed.rfind(Path::separator);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string(1, Path::separator) : trimmed.substr(0, slash);
}

std::string absoluteText(const std::string& path)
{
    if (!path.empty() && path.front() == Path::separator) {
        return path;
    }
    return QDir::currentPath().toStdString() + Path::separator + path;
}

// Absolute and cleaned, case kept: the text form two spellings of one path share.
std::string lexicalForm(const std::string& path)
{
    return QDir::cleanPath(QDir(qt(path)).absolutePath()).toStdString();
}

bool isTextBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/") {
        return path.size() > 1 && path.front() == '/';
    }
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
        && path[folder.size()] == Path::separator;
}

// Whether the folder is the path or one of the folders the system passes through to reach it.
bool liesWithin(const std::string& path, const Identity& folder)
{
    if (const auto own = identityOf(path, false); own && own->sameObject(folder)) {
        return true;
    }
    std::string current = parentText(path);
    std::array<char, PATH_MAX> resolved{};
    while (::realpath(current.c_str(), resolved.data()) == nullptr) {
        const std::string parent = parentText(current);
        if (parent == current) {
            return false;
        }
        current = parent;
    }
    std::string walk(resolved.data());
    for (;;) {
        if (const auto identity = identityOf(walk, true); identity && identity->sameObject(folder)) {
            return true;
        }
        if (walk == "/") {
            return false;
        }
        walk = parentText(walk);
    }
}

enum class Relation {
    Separate,
    SameObject,
    TargetInsideSource,
    SourceInsideTarget,
    SourceLinksToTarget,
};

// How the source and the target of a move or copy stand to each other, by their cleaned texts and
// by the device and inode of what is there. The target is always taken as itself (a link at the
// target is what gets replaced); the source too for a move, through a link for a copy.
Relation relationOf(const std::string& from, const std::string& to, bool followSource)
{
    const std::string fromText = lexicalForm(from);
    const std::string toText = lexicalForm(to);
    if (fromText == toText) {
        return Relation::SameObject;
    }
    const auto source = identityOf(from, followSource);
    const auto target = identityOf(to, false);
    if (source && target && source->sameObject(*target)) {
        return Relation::SameObject;
    }
    if (isTextBelow(toText, fromText) || (source && source->directory && liesWithin(to, *source))) {
        return Relation::TargetInsideSource;
    }
    if (isTextBelow(fromText, toText) || (target && target->directory && liesWithin(from, *target))) {
        return Relation::SourceInsideTarget;
    }
    if (!followSource && source && source->link && target) {
        if (const auto resolved = identityOf(from, true); resolved && resolved->sameObject(*target)) {
            return Relation::SourceLinksToTarget;
        }
    }
    return Relation::Separate;
}

// Throws for the pairs that would lose data; answers whether there is nothing to do.
bool isSameAfterChecks(const std::string& from, const std::string& to, bool followSource, const char* action)
{
    switch (relationOf(from, to, followSource)) {
    case Relation::SameObject:
        logging::logInformation("'{}' and '{}' are the same; nothing to {}.", from, to, action);
        return true;
    case Relation::TargetInsideSource:
        throw DirectoryError(to, "The target lies inside the source '" + from + "'.");
    case Relation::SourceInsideTarget:
        throw DirectoryError(to, "The source '" + from + "' lies inside the target.");
    case Relation::SourceLinksToTarget:
        throw FileError(from, "This link points to the target '" + to + "', which the move would replace by it.");
    case Relation::Separate:
        break;
    }
    return false;
}

// A free hidden name in the target's folder, for a copy being built or an old target set aside.
std::string nameBeside(const std::string& target, const char* suffix)
{
    const std::string folder = parentText(absoluteText(target));
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        std::string candidate
            = joinPath(folder, "." + fundamentals::randomUppercaseLetters(randomLetterCount) + suffix);
        if (!isPresent(candidate)) {
            return candidate;
        }
    }
    throw FileError(target, "No free temporary name was found beside it.");
}

// 0 or errno. Never replaces what is at the target.
int renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot refuse by itself.
    if (isPresent(to)) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes what is at the path without following a link and without changing any permission.
bool removeInPlace(const std::string& path)
{
    const auto identity = identityOf(path, false);
    if (!identity) {
        return errno == ENOENT;
    }
    if (!identity->directory) {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    std::vector<std::string> entries;
    if (DIR* const directory = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name(entry->d_name);
            if (name != "." && name != "..") {
                entries.push_back(joinPath(path, name));
            }
        }
        ::closedir(directory);
    }
    bool removed = true;
    for (const std::string& entry : entries) {
        removed = removeInPlace(entry) && removed;
    }
    return removed && (::rmdir(path.c_str()) == 0 || errno == ENOENT);
}

// Puts the object (on the target's file system) at the target's place and answers 0 or errno. A
// file or link replaces a file or link in one rename. When a folder is on either side, the old
// target is first renamed aside and put back when the object cannot take its place; it is deleted
// once the object is there.
int replaceByRename(const std::string& object, const std::string& target)
{
    const auto old = identityOf(target, false);
    const auto incoming = identityOf(object, false);
    if (!incoming) {
        return ENOENT;
    }
    if (!old || (!old->directory && !incoming->directory)) {
        return ::rename(object.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    const std::string aside = nameBeside(target, ".old");
    if (const int error = renameWithoutReplacing(target, aside); error != 0) {
        return error;
    }
    if (::rename(object.c_str(), target.c_str()) != 0) {
        const int error = errno;
        if (renameWithoutReplacing(aside, target) != 0) {
            logging::logError("The replaced '{}' could not be put back; it is kept at '{}'.", target, aside);
        }
        return error;
    }
    if (!deleteFileOrDirectory(aside)) {
        logging::logWarning("The replaced '{}' could not be removed; it is kept at '{}'.", target, aside);
    }
    return 0;
}

void discard(const std::string& path)
{
    if (isPresent(path) && !removeInPlace(path)) {
        logging::logWarning("The unfinished '{}' could not be removed.", path);
    }
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept
        : m_descriptor(descriptor)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }

    [[nodiscard]] int get() const noexcept { return m_descriptor; }

    // 0 or errno of the close.
    int close() noexcept
    {
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_descriptor;
};

// 0 or errno. Creates the destination, which must not exist; removes it again on failure.
int copyFileContent(const std::string& from, const std::string& destination)
{
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        return errno;
    }
    struct stat status { };
    if (::fstat(source.get(), &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode)) {
        return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    Descriptor target(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (target.get() < 0) {
        return errno;
    }
    const auto fail = [&destination](int error) {
        ::unlink(destination.c_str());
        return error;
    };
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        if (count == 0) {
            break;
        }
        for (ssize_t written = 0; written < count;) {
            const ssize_t step
                = ::write(target.get(), buffer.data() + written, static_cast<std::size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(errno);
            }
            written += step;
        }
    }
    const std::array<timespec, 2> times{status.st_atim, status.st_mtim};
    if (::fchmod(target.get(), status.st_mode & 0777) != 0 || ::futimens(target.get(), times.data()) != 0) {
        return fail(errno);
    }
    if (const int error = target.close(); error != 0) {
        return fail(error);
    }
    return 0;
}

enum class FolderModes {
    // New folders get the default permissions.
    Default,
    // New folders get the permissions of their source, once they are filled.
    Kept,
};

// Copies what is at `from` to `to`, which must not exist: files with their content, folders with
// everything below them, links as links (`from` itself is read through a link when told). Other
// kinds of entries are left out with a warning.
void copyEntries(const std::string& from, const std::string& to, FolderModes folderModes, bool followFrom = false)
{
    struct stat status { };
    if ((followFrom ? ::stat(from.c_str(), &status) : ::lstat(from.c_str(), &status)) != 0) {
        throw FileError(from, fmt::format(couldNotCopyTo, to, errno));
    }
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(status.st_size, PATH_MAX)) + 1);
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (length < 0
            || ::symlink(std::string(target.data(), static_cast<std::size_t>(length)).c_str(), to.c_str()) != 0) {
            throw FileError(from, fmt::format(couldNotCopyTo, to, errno));
        }
        return;
    }
    if (S_ISREG(status.st_mode)) {
        logging::logInformation(copyingFileLine, from, to);
        if (const int error = copyFileContent(from, to); error != 0) {
            throw FileError(from, fmt::format(couldNotCopyTo, to, error));
        }
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        logging::logWarning("Leaving out '{}', which is neither a file, a folder nor a link.", from);
        return;
    }
    // Filled first: a read-only source folder gets its permissions once its entries are in.
    if (::mkdir(to.c_str(), folderModes == FolderModes::Kept ? S_IRWXU : 0777) != 0) {
        throw DirectoryError(to, fmt::format("Could not create the directory; error code: {}", errno));
    }
    std::vector<std::string> names;
    DIR* const directory = ::opendir(from.c_str());
    if (directory == nullptr) {
        throw DirectoryError(from, fmt::format("Could not list the directory; error code: {}", errno));
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(directory);
    for (const std::string& name : names) {
        copyEntries(joinPath(from, name), joinPath(to, name), folderModes);
    }
    if (folderModes == FolderModes::Kept && ::chmod(to.c_str(), status.st_mode & 0777) != 0) {
        throw DirectoryError(to, fmt::format("Could not set the permissions; error code: {}", errno));
    }
}

// Keeps a folder's permissions as they were before they were changed for a deletion; when the
// folder is still there afterwards, it gets them back.
class ModeRestore {
public:
    explicit ModeRestore(std::string folder)
        : m_folder(std::move(folder))
    {
        struct stat status { };
        if (::lstat(m_folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            m_identity = Identity{status.st_dev, status.st_ino, true, false};
            m_mode = status.st_mode & 07777;
        }
    }
    ModeRestore(const ModeRestore&) = delete;
    ModeRestore& operator=(const ModeRestore&) = delete;
    ~ModeRestore()
    {
        const auto now = identityOf(m_folder, false);
        if (!m_identity || !now || !now->sameObject(*m_identity)) {
            return;
        }
        if (::chmod(m_folder.c_str(), m_mode) != 0) {
            logging::logWarning("Could not give '{}' its permissions back, error code: {}.", m_folder, errno);
        }
    }

private:
    std::string m_folder;
    std::optional<Identity> m_identity;
    mode_t m_mode = 0;
};

} // namespace

namespace internals {

void removeTree(const std::string& folder, const std::string& root)
{
    try {
        const std::string targetFolder = parentDirectory(root);
        {
            QDirIterator entries(
                qt(folder), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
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
        const bool stillFolder = QFileInfo(qt(folder)).isDir();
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

std::string generateTemporaryPath(const std::string& text)
{
    // One byte goes to the "-".
    const std::size_t room = longestTemporaryPath - 1;
    std::size_t count = randomLetterCount;
    if (text.size() <= room) {
        count = std::min<std::size_t>(randomLetterCount, room - text.size());
    }
    std::string result = text + "-" + fundamentals::randomUppercaseLetters(static_cast<std::uint8_t>(count));
    if (result.size() > longestTemporaryPath) {
        throw FileError(text, "Cannot generate the new path as it would be too long.");
    }
    return result;
}

} // namespace internals

void deleteFile(const Path& path)
{
    const std::string& text = path.text();
    if (text.empty()) {
        throw FileError(text, "Empty path passed.");
    }
    QString local = qt(text);
    if (const QUrl url(local); url.scheme() == QStringLiteral("file")) {
        local = url.toLocalFile();
    }
    const QFileInfo info(local);
    if (!info.isAbsolute()) {
        throw FileError(text, "Path is not absolute.");
    }
    const std::string folder = info.dir().absolutePath().toStdString();
    const std::string localPath = local.toStdString();
    if (!isPresent(localPath)) {
        logging::fileSystemLogger.information("File {} does not exist. Treat as successful delete.", text);
        return;
    }
    QFile file(local);
    if (file.remove()) {
        logging::fileSystemLogger.information("Deleted file: {}", text);
        return;
    }
    std::optional<ModeRestore> restore;
    if (!isWritable(folder)) {
        restore.emplace(folder);
        makeWritable(folder);
    }
    // Making a link writable would change what it points to.
    if (!isSymbolicLink(localPath) && !isWritable(localPath)) {
        makeWritable(localPath);
    }
    if (file.remove()) {
        logging::fileSystemLogger.information("Deleted file: {}", text);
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
    if (!QDir::isAbsolutePath(qt(path))) {
        throw DirectoryError(path, "Path is not absolute.");
    }
    // Read as a cleaned text: a root ending in "." or ".." cannot be removed as written, and its
    // entries would be moved into the folder being emptied.
    const std::string root = QDir::cleanPath(qt(path)).toStdString();
    if (isSymbolicLink(root)) {
        logging::fileSystemLogger.information("'{}' is a link; removing the link and not what it points to.", path);
        if (::unlink(root.c_str()) != 0 && errno != ENOENT) {
            throw DirectoryError(path, fmt::format("Could not remove the link; error code: {}", errno));
        }
        return;
    }
    if (!QDir(qt(root)).exists()) {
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
        const QFileInfo info(qt(path));
        if (!info.isDir() || info.isSymLink()) {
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

void move(const std::string& from, const std::string& to)
{
    if (from == to) {
        return;
    }
    if (fundamentals::equalsIgnoreCase(from, to)) {
        // Harmless where names are case-sensitive; needed on a file system that ignores case.
        const std::string temporary = internals::generateTemporaryPath(from);
        logging::logInformation("Detected file/directory move on case insensitive platform with the same name. Will "
                                "first rename the old path to '{}', before renaming to the new path.",
            temporary);
        move(from, temporary);
        move(temporary, to);
        return;
    }
    if (isSameAfterChecks(from, to, false, "move")) {
        return;
    }
    // Before the target's folders are made, which can remove a file standing in their place.
    if (!isPresent(from)) {
        throw FileError(from, fmt::format(couldNotMoveTo, to, ENOENT));
    }
    if (!CreateDirectoryForFile(to)) {
        throw DirectoryError(to, "Failed to create the directories.");
    }
    logging::logInformation(movingLine, from, to);
    const std::string target = withoutTrailingSeparators(to);
    const int error = replaceByRename(from, target);
    if (error == 0) {
        return;
    }
    if (error != EXDEV) {
        throw FileError(from, fmt::format(couldNotMoveTo, to, error));
    }
    // Another file system: a complete copy beside the target first, so that a failure part-way
    // leaves the source and the old target as they were.
    const std::string copy = nameBeside(target, ".part");
    logging::fileSystemLogger.information("'{}' is on another file system; copying it to '{}' first.", from, copy);
    try {
        copyEntries(from, copy, FolderModes::Kept);
    } catch (const std::exception& copyError) {
        discard(copy);
        throw FileError(from, fmt::format(couldNotMoveTo, to, error), copyError);
    }
    if (const int replaceError = replaceByRename(copy, target); replaceError != 0) {
        discard(copy);
        throw FileError(from, fmt::format(couldNotMoveTo, to, replaceError));
    }
    if (!deleteFileOrDirectory(from)) {
        throw FileError(from, "It was copied to " + to + " but could not be removed afterwards.");
    }
}

void copy(const std::string& from, const std::string& to)
{
    // Names that differ in case are different paths here: the copy is made as asked.
    if (QFileInfo(qt(from)).isDir()) {
        copyDirectory(from, to);
    } else {
        copyFile(Path(from), Path(to));
    }
}

void copyFile(const Path& from, const Path& to)
{
    if (from == to || isSameAfterChecks(from, to, true, "copy")) {
        return;
    }
    if (struct stat status{}; ::stat(from.text().c_str(), &status) != 0) {
        throw FileError(from, fmt::format(couldNotCopyTo, to.text(), errno));
    }
    if (!CreateDirectoryForFile(to)) {
        throw DirectoryError(to, "Failed to create the directories for the new file.");
    }
    logging::logInformation(copyingFileLine, from.text(), to.text());
    const std::string target = withoutTrailingSeparators(to);
    const std::string copy = nameBeside(target, ".part");
    if (const int error = copyFileContent(from, copy); error != 0) {
        throw FileError(from, fmt::format(couldNotCopyTo, to.text(), error));
    }
    if (const int error = replaceByRename(copy, target); error != 0) {
        discard(copy);
        throw FileError(from, fmt::format(couldNotCopyTo, to.text(), error));
    }
}

void copyDirectory(const std::string& from, const std::string& to)
{
    if (from == to || isSameAfterChecks(from, to, true, "copy")) {
        return;
    }
    if (!QFileInfo(qt(from)).isDir()) {
        throw DirectoryError(from, "There is no directory to copy.");
    }
    logging::logInformation("Copying directory '{}' to '{}'.", from, to);
    const std::string target = withoutTrailingSeparators(to);
    createDirectories(parentText(absoluteText(target)));
    const std::string copy = nameBeside(target, ".part");
    try {
        copyEntries(from, copy, FolderModes::Default, true);
    } catch (...) {
        discard(copy);
        throw;
    }
    if (const int error = replaceByRename(copy, target); error != 0) {
        discard(copy);
        throw DirectoryError(to, fmt::format("Could not put the copy in place; error code: {}", error));
    }
}

} // namespace zel::file_system
