#pragma once

// The steps that settle a committed move, each of which may run again after a kill.

#include "zel/fundamentals/optional/Optional.h"

#include <string>
#include <vector>

class QSettings;

namespace zel::updater_components {

struct CommittedComponent;
struct CommittedFile;
struct MoveCommit;
struct MoveRecord;
class Trash;

// The mount point, files and links of every committed component, written in one go. False when
// the file could not be written whole; it then stays as it was before.
[[nodiscard]] bool writeRecords(QSettings& settings, const MoveCommit& commit);

// The records of a component whose version in place is not known, where a move is finished
// forward: a version older than any served, so that the next download holds every file against the
// version served and settles the records; the files and links the records list, and beside them
// the files that the move record names and that are in place, and those of the component that a
// refused commit names and that are in place with the digest it gives them (a move record may be
// lost), so that the settling of whichever version follows removes those it does not have. For
// writeRecords.
[[nodiscard]] CommittedComponent recordsOfUnknownVersion(QSettings& settings, const std::string& id,
    const std::string& installFolder, const fundamentals::Optional<MoveRecord>& moveRecord,
    const std::vector<CommittedFile>& refusedCommitFiles = {});

// Removes the backup (".old") beside every file of the version in place and beside every file of
// the replaced version, whichever run made it, unless the version has a file of that name itself
// or a link leads the backup's folder out of the install folder: a move finished forward to a
// version that lacks a file leaves no backup of it, nor the folder that only the backup still held.
void deleteBackupsOf(const CommittedComponent& component, const Trash& trash);

// The files that only the replaced versions had, kept apart from the new version's files by the
// commit's lists, so that it may run before the records are rewritten. The group store's client is
// cleaned up on its own.
void removeRedundantFiles(const MoveCommit& commit, const fundamentals::Optional<std::string>& clientFolder);

} // namespace zel::updater_components
