#pragma once

// What a move that has succeeded still has to settle once it is committed: the new records of
// self-update.ini, the backups beside the installed files, the files only the replaced versions
// had, and the move's own leftovers in the download folder. It is written to the download folder
// before the first of these steps and removed after the last, so that a run killed in between is
// finished by the next one from what is on disk, and never undone.

#include "zel/fundamentals/optional/Optional.h"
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
};

struct MoveCommit {
    std::vector<CommittedComponent> components;
};

// "move-commit.json" in the download folder.
[[nodiscard]] std::string moveCommitPath(const std::string& downloadFolder);

// Replaces the file in one step. Throws TracedError.
void writeMoveCommit(const MoveCommit& commit, const std::string& path);

// Empty when there is no file. Throws TracedError for a file that is not a whole record.
[[nodiscard]] fundamentals::Optional<MoveCommit> readMoveCommit(const std::string& path);

} // namespace zel::updater_components
