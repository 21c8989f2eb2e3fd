/*
 * Puts a file, link or folder in the place of another by renames, and removes what it replaced.
 * replaceByRename looks at both paths and hands the result to replaceByRenameAsFound, which picks
 * a plain rename, an exchange, or replaceInTwoSteps where exchanging is unsupported. Failed
 * renames come back as errno values, while a replacement that succeeded but left old content
 * behind returns 0 and logs a warning.
 */
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"

#include "zel/file_system/FileError.h"
#include "zel/file_system/FolderListing.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system::internals {

std::string nameBeside(const std::string& target, const char* suffix)
{
    // The same folder keeps the later rename on one file system in the usual case.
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

int renameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two mean that the flag or the call is unsupported; another error, such as EEXIST, is
    // the real answer.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot refuse by itself.
    if (isPresent(to)) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool removeInPlace(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        // Already gone counts as removed, here and below, so a concurrent removal is no failure.
        return errno == ENOENT;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    // A folder its owner may not list or change would keep its entries.
    if ((status.st_mode & S_IRWXU) != S_IRWXU) {
        // The result can be ignored: if the folder stays closed, the removal below fails and
        // reports it.
        static_cast<void>(::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU));
    }
    bool removed = true;
    // A folder that cannot be listed is treated as empty; rmdir then refuses it if it has entries.
    for (const std::string& name : entryNames(path).value_or(std::vector<std::string>())) {
        // The call stands before "&& removed", so one entry that stays does not keep its siblings
        // from being removed.
        removed = removeInPlace(joinPath(path, name)) && removed;
    }
    return removed && (::rmdir(path.c_str()) == 0 || errno == ENOENT);
}

bool removeOutOfSight(const std::string& path)
{
    std::string hidden;
    try {
        hidden = nameBeside(path, ".old");
    } catch (const FileError&) {
        // Without a hidden name the content is still removed, only in plain sight.
        return removeInPlace(path);
    }
    if (renameWithoutReplacing(path, hidden) != 0) {
        return removeInPlace(path);
    }
    if (!removeInPlace(hidden)) {
        logging::logWarning("'{}' could not be removed completely; what is left of it is at '{}'.", path, hidden);
        return false;
    }
    return true;
}

void discard(const std::string& path)
{
    if (isPresent(path) && !removeInPlace(path)) {
        logging::logWarning("The unfinished '{}' could not be removed.", path);
    }
}

int replaceByRename(const std::string& object, const std::string& target)
{
    // Links are not followed, so a link at the target is itself replaced and what it leads to is
    // untouched.
    return replaceByRenameAsFound(object, target, {identityOf(object, false), identityOf(target, false)});
}

int replaceByRenameAsFound(const std::string& object, const std::string& target, const Identities& found)
{
    const auto& old = found.target;
    const auto& incoming = found.source;
    if (!incoming) {
        return ENOENT;
    }
    // A folder over a folder is not taken here, as rename replaces only an empty one.
    if (!old || (!old->directory && !incoming->directory)) {
        return ::rename(object.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    // One rename cannot put a folder in place of something else or something else in place of a
    // folder; an exchange swaps the two in one step, so the target is never missing.
    if (::renameat2(AT_FDCWD, object.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange the old content stands at the object's path. The target is already
        // right, so a remainder is only logged.
        if (!removeOutOfSight(object)) {
            logging::logWarning("The replaced '{}' could not be removed completely.", target);
        }
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The file system cannot exchange.
    return replaceInTwoSteps(object, target);
}

int replaceInTwoSteps(const std::string& object, const std::string& target)
{
    // May throw FileError; nothing has been moved by then.
    const std::string aside = nameBeside(target, ".old");
    if (const int error = renameWithoutReplacing(target, aside); error != 0) {
        return error;
    }
    if (::rename(object.c_str(), target.c_str()) != 0) {
        // Kept before the putting back can change errno; the caller gets the reason of the failed
        // replacement.
        const int error = errno;
        // Not a plain rename, so that something new at the target is not overwritten by the old
        // content.
        if (renameWithoutReplacing(aside, target) != 0) {
            logging::logError("The replaced '{}' could not be put back; it is kept at '{}'.", target, aside);
        }
        return error;
    }
    if (!removeInPlace(aside)) {
        logging::logWarning("The replaced '{}' could not be removed; it is kept at '{}'.", target, aside);
    }
    return 0;
}

} // namespace zel::file_system::internals
