#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>

namespace zel::file_system {
namespace {

constexpr std::size_t longestTemporaryPath = 260;
constexpr const char* cannotMoveAcross
    = "'{}' is neither a file, a folder nor a link, so it cannot be moved to another file system; nothing was moved.";

} // namespace

std::string internals::generateTemporaryPath(const std::string& text)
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

void move(const std::string& from, const std::string& to)
{
    if (from == to) {
        return;
    }
    internals::requireUtf8<FileError>(from);
    internals::requireUtf8<FileError>(to);
    // Names are case-sensitive here: a case-only move is an ordinary one, a single rename, where
    // two renames through a temporary name could leave neither name when interrupted.
    internals::Identities seen;
    if (internals::isSameAfterChecks(from, to, false, "move", &seen)) {
        return;
    }
    // Before the target's folders are made, which can remove a file standing in their place.
    if (!seen.source) {
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, ENOENT));
    }
    if (!CreateDirectoryForFile(to)) {
        throw DirectoryError(to, "Failed to create the directories.");
    }
    logging::logInformation(internals::movingLine, from, to);
    const std::string target = internals::withoutTrailingSeparators(to);
    // What the checks found stands for the rename where they looked at the name it renames to; the
    // making of the folders leaves both as they were, or the target missing as it was.
    const int error = target == to ? internals::replaceByRenameAsFound(from, target, seen)
                                   : internals::replaceByRename(from, target);
    if (error == 0) {
        return;
    }
    if (error != EXDEV) {
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, error));
    }
    // Another file system: a complete copy beside the target first, so that a failure part-way
    // leaves the source and the old target as they were. What a copy leaves out would be lost
    // with the source.
    if (const auto leftOut = internals::firstEntryNotCopied(from)) {
        throw FileError(from, fmt::format(cannotMoveAcross, *leftOut));
    }
    const std::string copy = internals::nameBeside(target, ".part");
    logging::fileSystemLogger.information("'{}' is on another file system; copying it to '{}' first.", from, copy);
    try {
        internals::copyEntries(from, copy, {internals::FolderModes::Kept, {}});
    } catch (const std::exception& copyError) {
        internals::discard(copy);
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, error), copyError);
    }
    if (const int replaceError = internals::replaceByRename(copy, target); replaceError != 0) {
        internals::discard(copy);
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, replaceError));
    }
    // The source is gone from its name in one step; a remainder is hidden.
    if (!internals::removeOutOfSight(from)) {
        throw FileError(from, "It was copied to " + to + " but could not be removed afterwards.");
    }
}

} // namespace zel::file_system
