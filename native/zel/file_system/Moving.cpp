#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DeleteMoveCopyInternals.h"
#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/StringUtilities.h"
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
    if (internals::isSameAfterChecks(from, to, false, "move")) {
        return;
    }
    // Before the target's folders are made, which can remove a file standing in their place.
    if (!internals::isPresent(from)) {
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, ENOENT));
    }
    if (!CreateDirectoryForFile(to)) {
        throw DirectoryError(to, "Failed to create the directories.");
    }
    logging::logInformation(internals::movingLine, from, to);
    const std::string target = internals::withoutTrailingSeparators(to);
    const int error = internals::replaceByRename(from, target);
    if (error == 0) {
        return;
    }
    if (error != EXDEV) {
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, error));
    }
    // Another file system: a complete copy beside the target first, so that a failure part-way
    // leaves the source and the old target as they were.
    const std::string copy = internals::nameBeside(target, ".part");
    logging::fileSystemLogger.information("'{}' is on another file system; copying it to '{}' first.", from, copy);
    try {
        internals::copyEntries(from, copy, internals::FolderModes::Kept);
    } catch (const std::exception& copyError) {
        internals::discard(copy);
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, error), copyError);
    }
    if (const int replaceError = internals::replaceByRename(copy, target); replaceError != 0) {
        internals::discard(copy);
        throw FileError(from, fmt::format(internals::couldNotMoveTo, to, replaceError));
    }
    if (!deleteFileOrDirectory(from)) {
        throw FileError(from, "It was copied to " + to + " but could not be removed afterwards.");
    }
}

} // namespace zel::file_system
