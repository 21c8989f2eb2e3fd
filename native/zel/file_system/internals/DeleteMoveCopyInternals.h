#pragma once

// The steps that deleting, moving and copying share, open to the tests: what stands at a path and
// how a source and a target relate (PathRelations.cpp), putting something in a target's place by
// rename (ReplacementByRename.cpp), copying entries (Copying.cpp), the steps of a folder deletion
// (Deletion.cpp) and the temporary names of moving (Moving.cpp). Texts are UTF-8 paths, used byte
// for byte.

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/fundamentals/text/StringError.h"
#include "zel/fundamentals/text/StringUtilities.h"

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace zel::file_system::internals {

// Texts that more than one step writes.
inline constexpr const char* movingLine = "Moving '{}' to '{}'.";
inline constexpr const char* copyingFileLine = "Copying file '{}' to '{}'.";
inline constexpr const char* couldNotMoveTo = "Could not move to {}; Error code: {}";
inline constexpr const char* couldNotCopyTo = "Could not copy to {}; Error code: {}";

inline constexpr const char* notUtf8 = "The path is not UTF-8.";

// Random capitals in a temporary name.
inline constexpr std::uint8_t randomLetterCount = 8;
// Fresh names are drawn again when one is taken; this many takes in a row mean something is wrong.
inline constexpr int nameAttempts = 16;

// ---- what stands at a path

// Refuses a text that is not UTF-8 with the operation's error (FileError or DirectoryError), the
// conversion's StringError as its cause: Qt reads such a text as another path, so the operation
// would answer for a path it never touched.
template <typename Error>
void requireUtf8(const std::string& path)
{
    // Plain ASCII, as nearly every path is, is UTF-8 without converting it.
    if (fundamentals::isAscii(path)) {
        return;
    }
    try {
        static_cast<void>(fundamentals::toWideString(path));
    } catch (const fundamentals::StringError& error) {
        throw Error(path, notUtf8, error);
    }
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
[[nodiscard]] std::optional<Identity> identityOf(const std::string& path, bool followLink);
// Anything, a dangling link too.
[[nodiscard]] bool isPresent(const std::string& path);
[[nodiscard]] bool isSymbolicLink(const std::string& path);

[[nodiscard]] std::string withoutTrailingSeparators(std::string path);
// The folder the system looks in for the last component, as written: nothing is cleaned, since
// "link/.." is not the folder that holds "link".
[[nodiscard]] std::string parentText(const std::string& path);
// Relative texts taken from the current folder; nothing is cleaned.
[[nodiscard]] std::string absoluteText(const std::string& path);

enum class Relation {
    Separate,
    SameObject,
    TargetInsideSource,
    SourceInsideTarget,
    SourceLinksToTarget,
};

// What a relation's look found at the source and at the target, none where nothing is.
struct Identities {
    std::optional<Identity> source;
    std::optional<Identity> target;
};

// How the source and the target of a move or copy stand to each other, by their cleaned texts and
// by the device and inode of what is there. The target is always taken as itself (a link at the
// target is what gets replaced); the source too for a move, through a link for a copy. `seen`, when
// given, gets what was found at both (nothing is looked at when the texts are the same path).
[[nodiscard]] Relation relationOf(
    const std::string& from, const std::string& to, bool followSource, Identities* seen = nullptr);

// Throws DirectoryError or FileError for the pairs that would lose data; answers whether there is
// nothing to do (and logs so). `action` names the operation in that line.
[[nodiscard]] bool isSameAfterChecks(
    const std::string& from, const std::string& to, bool followSource, const char* action, Identities* seen = nullptr);

// ---- replacement by rename

// A free hidden name in the target's folder ("." + random capitals + suffix), for a copy being
// built or an old target set aside. Throws FileError when none is found.
[[nodiscard]] std::string nameBeside(const std::string& target, const char* suffix);

// 0 or errno. Never replaces what is at the target.
[[nodiscard]] int renameWithoutReplacing(const std::string& from, const std::string& to);

// Removes what is at the path where it is, without following a link. A folder its owner may not
// list or change gets those permissions first, as it is on its way out. True when nothing is left.
[[nodiscard]] bool removeInPlace(const std::string& path);

// Removes content that is no longer wanted: first out of sight, under a hidden name beside it, so
// that its name is free at once and an interruption leaves nothing a user sees, then in place.
// True when nothing is left; a warning says where a remainder is.
[[nodiscard]] bool removeOutOfSight(const std::string& path);

// Removes an unfinished copy, with a warning when it stays.
void discard(const std::string& path);

// Puts the object (on the target's file system) at the target's place and answers 0 or errno. A
// file or link replaces a file or link in one rename; when a folder is on either side, the two are
// exchanged in one step and the old content is then removed out of sight. Either way the target
// holds the old or the new content at every moment. Where the file system cannot exchange,
// replaceInTwoSteps.
[[nodiscard]] int replaceByRename(const std::string& object, const std::string& target);
// The same with what was just found at the object and the target, which are not looked at again.
[[nodiscard]] int replaceByRenameAsFound(const std::string& object, const std::string& target, const Identities& found);

// Renames the old target aside (hidden, beside it), the object in, and removes the old in place;
// the old is put back when the object cannot take its place. Between the two renames there is no
// target. Answers 0 or errno.
[[nodiscard]] int replaceInTwoSteps(const std::string& object, const std::string& target);

// ---- copying

enum class FolderModes {
    // New folders get the default permissions.
    Default,
    // New folders get the permissions of their source, once they are filled.
    Kept,
};

// How copyEntries copies: the permissions of new folders, and the names of the entries inside a
// copied folder (at any depth) that it leaves out.
struct EntryCopy {
    FolderModes folderModes = FolderModes::Default;
    LeftOutEntries leaveOut;
};

// Copies what is at `from` to `to`, which must not exist: files with their content, permission
// bits and times, folders with everything below them, links as links (`from` itself is read
// through a link when told). Other kinds of entries are left out with a warning, and so is an entry
// that is gone by the time it is copied, after its folder was listed. Throws FileError or
// DirectoryError; what was made before the failure stays.
void copyEntries(const std::string& from, const std::string& to, const EntryCopy& how, bool followFrom = false);

// The first entry at or below the path (links not followed) that copyEntries leaves out: a FIFO,
// a socket or a device. Folders that cannot be listed are passed over; copying them fails.
[[nodiscard]] std::optional<std::string> firstEntryNotCopied(const std::string& path);

// ---- the steps of a folder deletion, and temporary names

// Empties and removes the folder: every entry is moved into the parent folder of the root (the
// folder deleteDirectory was asked for) under a random name and removed there; the root itself is
// removed in place. Throws DirectoryError, wrapped once per folder level.
void removeTree(const std::string& folder, const std::string& root);

// Moves the object into the target folder under its name and 8 random capitals and removes it
// there; an object already in the target folder is removed in place. Throws DirectoryError or
// FileError.
void removeObject(const std::string& object, const std::string& targetFolder);

// The text, "-" and up to 8 random capitals, within 260 bytes: the random part shrinks for texts of
// 252 to 258 bytes. Throws TracedError for a text of 259 bytes (no room for a letter) and FileError
// for a longer one. The intermediate name of a case-only rename where names ignore case; move
// does without it, as names are case-sensitive here.
[[nodiscard]] std::string generateTemporaryPath(const std::string& text);

} // namespace zel::file_system::internals
