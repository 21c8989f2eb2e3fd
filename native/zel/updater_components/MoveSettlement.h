#pragma once

// The steps that settle a committed move, each of which may run again after a kill.

#include "zel/fundamentals/optional/Optional.h"

#include <string>

class QSettings;

namespace zel::updater_components {

struct CommittedComponent;
struct MoveCommit;
class Trash;

// The mount point, files and links of every committed component, written in one go. False when
// the file could not be written whole; it then stays as it was before.
[[nodiscard]] bool writeRecords(QSettings& settings, const MoveCommit& commit);

// Removes the backup (".old") beside every file of the version in place, whichever run made it,
// unless the version has a file of that name itself or a link leads the backup's folder out of
// the install folder.
void deleteBackupsOf(const CommittedComponent& component, const Trash& trash);

// The files that only the replaced versions had, kept apart from the new version's files by the
// commit's lists, so that it may run before the records are rewritten. The group store's client is
// cleaned up on its own.
void removeRedundantFiles(const MoveCommit& commit, const fundamentals::Optional<std::string>& clientFolder);

} // namespace zel::updater_components
