#pragma once

// What a move that has succeeded still has to settle once it is committed: the new records of
// self-update.ini, the backups beside the installed files, the files only the replaced versions
// had, and the move's own leftovers in the download folder. It is written to the download folder
// before the first of these steps and removed after the last, so that a run killed in between is
// finished by the next one from what is on disk, and never undone. It is written twice, the copy
// after the record, so that one damaged file leaves the other; a copy is used only when it reads
// as a whole record, passes the checks of what this run is for and belongs to the pending update.

#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_components/RecordChecks.h"
#include "zel/updater_settings/ComponentRecords.h"

#include <string>
#include <vector>

namespace zel::updater_components {

struct CommittedComponent {
    std::string id;
    std::string installPath;
    std::string channel;
    std::string version;
    // Full paths of the files and links of the version now in place.
    std::vector<std::string> files;
    updater_settings::RecordedSymlinks symlinks;
    // What the records listed for the replaced version.
    std::vector<std::string> oldFiles;
    std::vector<std::string> oldSymlinks;
    // Whether the move put any new file in place.
    bool moved = false;
    // The MD5 digest the manifest gives for each of the files, in their order, so that a later run
    // can hold what is in place against the version the commit names; empty in a commit an older
    // updater wrote.
    std::vector<std::string> digests{};
};

struct MoveCommit {
    std::vector<CommittedComponent> components;
};

// "move-commit.json" in the download folder, and its copy "move-commit.copy.json".
[[nodiscard]] std::string moveCommitPath(const std::string& downloadFolder);
[[nodiscard]] std::string moveCommitCopyPath(const std::string& downloadFolder);

// The record, then its copy, each replacing its file in one step. Throws TracedError.
void writeMoveCommit(const MoveCommit& commit, const std::string& downloadFolder);

// Empty when there is no file. Throws TracedError for a file that is not a whole record.
[[nodiscard]] fundamentals::Optional<MoveCommit> readMoveCommit(const std::string& path);

// What the download folder holds of a committed move.
struct CommittedMove {
    // Whether the record or its copy is there at all, whole or not.
    bool present = false;
    // The first of them that reads whole, passes the checks and is the pending update's.
    fundamentals::Optional<MoveCommit> commit;
    // Why neither could be used, for the log.
    std::string damage;
};

// A copy that is another update's commit, or that what is in place contradicts, is passed over,
// like a damaged one.
[[nodiscard]] CommittedMove readCommittedMove(
    const std::string& downloadFolder, const ConfiguredComponents& configured, const PendingUpdate& pending);

// A file that a commit names for a component, with the MD5 digest the commit gives it.
struct CommittedFile {
    std::string componentId;
    std::string path;
    std::string digest;

    friend bool operator==(const CommittedFile&, const CommittedFile&) = default;
};

// The files with digests that the record and its copy name, whether or not they are the pending
// update's, or that a refusal in their place kept: what a commit that cannot be used can still tell
// of the version its move put in place, once each file is held against its digest. Nothing from a
// file that does not read.
[[nodiscard]] std::vector<CommittedFile> committedFiles(const std::string& downloadFolder);

// Puts a refusal that reads as no commit in place of the record and its copy, each in one step:
// written before anything the commit was judged against goes, so that a run killed on the way, or
// one that goes on with nothing beside it, finds a damaged commit and never an older update's one
// that nothing contradicts any more. It keeps the refused commit's files (committedFiles), so that a
// run killed after it still knows them. Throws TracedError.
void refuseMoveCommit(const std::string& downloadFolder, const std::vector<CommittedFile>& files = {});

// The copy first, the record last: a run killed between the two still finds the record. False
// when either is left.
[[nodiscard]] bool removeMoveCommit(const std::string& downloadFolder);

} // namespace zel::updater_components
