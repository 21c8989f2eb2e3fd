/*
 * Copies files, folders and links by building the whole copy under a temporary name beside the
 * target and only then letting replaceByRename put it in place, so that a failure while copying
 * leaves the old target as it was. Below the public functions, copyEntry and copyFolderEntries
 * call each other to walk a tree, and copyFileContent carries the bytes of one regular file. An
 * entry that vanishes between the listing of its folder and its own copy is skipped instead of
 * failing the whole copy. Low-level failures travel as errno values and become FileError or
 * DirectoryError further up.
 */
#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/FolderListing.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <QtCore/QFileInfo>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace internals {
namespace {

// 0 or errno. Creates the destination, which must not exist; removes it again on failure.
int copyFileContent(const std::string& from, const std::string& destination)
{
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        return errno;
    }
    struct stat status { };
    // Asked of the open descriptor, so that type, permissions and times belong to the very file
    // being read, even when the path is replaced meanwhile.
    if (::fstat(source.get(), &status) != 0) {
        return errno;
    }
    if (!S_ISREG(status.st_mode)) {
        return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    // O_EXCL fails with EEXIST instead of overwriting, so the cleanup below only concerns a file
    // made here. Its mode keeps other users out until the source's permissions are set at the end.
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
        const DescriptorRead read = readFully(source.get(), buffer.data(), buffer.size());
        if (read.error != 0) {
            return fail(read.error);
        }
        if (const int error = writeFully(target.get(), buffer.data(), read.count); error != 0) {
            return fail(error);
        }
        // A read that does not fill the buffer is taken as the end of the file: 70,000 bytes
        // arrive as 65,536 and 4,464. A file of exactly 65,536 bytes needs a second round, which
        // reads 0.
        if (read.count < buffer.size()) {
            break;
        }
    }
    const std::array<timespec, 2> times{status.st_atim, status.st_mtim};
    // Done after the last write, which would otherwise change the modification time again. The
    // mask 0777 drops the set-user-ID, set-group-ID and sticky bits.
    if (::fchmod(target.get(), status.st_mode & 0777) != 0 || ::futimens(target.get(), times.data()) != 0) {
        return fail(errno);
    }
    // Closed explicitly because some file systems report a failed write only at this point.
    if (const int error = target.close(); error != 0) {
        return fail(error);
    }
    return 0;
}

} // namespace

namespace {

// Whether the entry is what its folder's listing named: one that is gone by its copy was only
// there for a moment (another writer's lock, a new copy renamed meanwhile).
enum class Listed { No, Yes };

constexpr const char* goneLine = "Leaving out '{}', which is gone.";

// True where a listed entry is no longer there, after a step on it failed with the error.
bool isGoneEntry(Listed listed, int error, const std::string& path)
{
    // ENOENT alone is not enough: it can also come from the destination's side, so the source is
    // looked up again.
    return listed == Listed::Yes && error == ENOENT && !isPresent(path);
}

void copyEntry(const std::string& from, const std::string& to, const EntryCopy& how, bool followFrom, Listed listed);

// False where the folder is gone by its listing; its copy is then removed again.
bool copyFolderEntries(const std::string& from, const std::string& to, const EntryCopy& how, Listed listed)
{
    const auto names = entryNames(from);
    if (!names) {
        const int error = errno;
        // No entry has been copied yet, so the new folder is still empty and rmdir can remove it.
        if (isGoneEntry(listed, error, from)) {
            ::rmdir(to.c_str());
            logging::logInformation(goneLine, from);
            return false;
        }
        throw DirectoryError(from, fmt::format("Could not list the directory; error code: {}", error));
    }
    for (const std::string& name : *names) {
        // The filter sees the bare name at every depth, so a name it matches is left out of
        // subfolders too. The starting folder itself is not put to it.
        if (how.leaveOut && how.leaveOut(name)) {
            logging::logInformation("Leaving out '{}'.", joinPath(from, name));
            continue;
        }
        copyEntry(joinPath(from, name), joinPath(to, name), how, false, Listed::Yes);
    }
    return true;
}

void copyEntry(const std::string& from, const std::string& to, const EntryCopy& how, bool followFrom, Listed listed)
{
    struct stat status { };
    // Only the starting path can be read through a link: the recursive calls pass false, so links
    // inside the tree stay links.
    if ((followFrom ? ::stat(from.c_str(), &status) : ::lstat(from.c_str(), &status)) != 0) {
        const int error = errno;
        if (isGoneEntry(listed, error, from)) {
            logging::logInformation(goneLine, from);
            return;
        }
        throw FileError(from, fmt::format(couldNotCopyTo, to, error));
    }
    if (S_ISLNK(status.st_mode)) {
        // Some links report a size of 0, so room for at least PATH_MAX bytes is given. readlink
        // adds no terminating zero, hence the cut at the returned length below. The text is
        // written unchanged, so a relative link resolves from its new place.
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(status.st_size, PATH_MAX)) + 1);
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (length < 0 && isGoneEntry(listed, errno, from)) {
            logging::logInformation(goneLine, from);
            return;
        }
        if (length < 0
            || ::symlink(std::string(target.data(), static_cast<std::size_t>(length)).c_str(), to.c_str()) != 0) {
            throw FileError(from, fmt::format(couldNotCopyTo, to, errno));
        }
        return;
    }
    if (S_ISREG(status.st_mode)) {
        logging::logInformation(copyingFileLine, from, to);
        if (const int error = copyFileContent(from, to); isGoneEntry(listed, error, from)) {
            logging::logInformation(goneLine, from);
        } else if (error != 0) {
            throw FileError(from, fmt::format(couldNotCopyTo, to, error));
        }
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        logging::logWarning("Leaving out '{}', which is neither a file, a folder nor a link.", from);
        return;
    }
    // Filled first: a read-only source folder gets its permissions once its entries are in.
    if (::mkdir(to.c_str(), how.folderModes == FolderModes::Kept ? S_IRWXU : 0777) != 0) {
        throw DirectoryError(to, fmt::format("Could not create the directory; error code: {}", errno));
    }
    if (!copyFolderEntries(from, to, how, listed)) {
        return;
    }
    if (how.folderModes == FolderModes::Kept && ::chmod(to.c_str(), status.st_mode & 0777) != 0) {
        throw DirectoryError(to, fmt::format("Could not set the permissions; error code: {}", errno));
    }
}

} // namespace

void copyEntries(const std::string& from, const std::string& to, const EntryCopy& how, bool followFrom)
{
    // Listed::No makes a missing starting path an error; only entries found by a listing may
    // vanish quietly.
    copyEntry(from, to, how, followFrom, Listed::No);
}

// Finds, depth first, an entry that copyEntry would leave out for its kind, such as a socket or a
// pipe. A missing path and a folder that cannot be listed both give nullopt.
std::optional<std::string> firstEntryNotCopied(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        return S_ISREG(status.st_mode) || S_ISLNK(status.st_mode) ? std::nullopt : std::optional(path);
    }
    for (const std::string& name : entryNames(path).value_or(std::vector<std::string>())) {
        if (auto found = firstEntryNotCopied(joinPath(path, name))) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace internals

// isDir looks through links, so a link to a folder is copied as that folder.
void copy(const std::string& from, const std::string& to)
{
    // Names that differ in case are different paths here: the copy is made as asked.
    if (QFileInfo(fundamentals::toQString(from)).isDir()) {
        copyDirectory(from, to);
    } else {
        copyFile(Path(from), Path(to));
    }
}

void copyFile(const Path& from, const Path& to)
{
    internals::requireUtf8<FileError>(from);
    internals::requireUtf8<FileError>(to);
    if (from == to || internals::isSameAfterChecks(from, to, true, "copy")) {
        return;
    }
    // Tested before any folder is made for the target, so that a missing source leaves no new
    // folders behind.
    if (struct stat status{}; ::stat(from.text().c_str(), &status) != 0) {
        throw FileError(from, fmt::format(internals::couldNotCopyTo, to.text(), errno));
    }
    if (!CreateDirectoryForFile(to)) {
        throw DirectoryError(to, "Failed to create the directories for the new file.");
    }
    logging::logInformation(internals::copyingFileLine, from.text(), to.text());
    const std::string target = internals::withoutTrailingSeparators(to);
    // In the target's own folder, so that the later rename stays on one file system.
    const std::string copy = internals::nameBeside(target, ".part");
    // Nothing to discard here: copyFileContent removes its own unfinished file.
    if (const int error = internals::copyFileContent(from, copy); error != 0) {
        throw FileError(from, fmt::format(internals::couldNotCopyTo, to.text(), error));
    }
    if (const int error = internals::replaceByRename(copy, target); error != 0) {
        internals::discard(copy);
        throw FileError(from, fmt::format(internals::couldNotCopyTo, to.text(), error));
    }
}

void copyDirectory(const std::string& from, const std::string& to)
{
    copyDirectory(from, to, LeftOutEntries());
}

void copyDirectory(const std::string& from, const std::string& to, const LeftOutEntries& leaveOut)
{
    internals::requireUtf8<DirectoryError>(from);
    internals::requireUtf8<DirectoryError>(to);
    if (from == to || internals::isSameAfterChecks(from, to, true, "copy")) {
        return;
    }
    if (!QFileInfo(fundamentals::toQString(from)).isDir()) {
        throw DirectoryError(from, "There is no directory to copy.");
    }
    logging::logInformation("Copying directory '{}' to '{}'.", from, to);
    const std::string target = internals::withoutTrailingSeparators(to);
    createDirectories(internals::parentText(internals::absoluteText(target)));
    const std::string copy = internals::nameBeside(target, ".part");
    try {
        // Default leaves the permissions of new folders to the umask, while files still get those
        // of their source. The final true lets a source that is a link to a folder be copied as
        // the folder.
        internals::copyEntries(from, copy, {internals::FolderModes::Default, leaveOut}, true);
    } catch (...) {
        // Whatever was copied so far is removed, whichever type was thrown, and the original
        // exception goes on.
        internals::discard(copy);
        throw;
    }
    if (const int error = internals::replaceByRename(copy, target); error != 0) {
        internals::discard(copy);
        throw DirectoryError(to, fmt::format("Could not put the copy in place; error code: {}", error));
    }
}

} // namespace zel::file_system
