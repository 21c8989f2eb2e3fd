#pragma once

// What the updater reads back from its own records on disk (the move commit, the move records,
// the lists of self-update.ini) decides what it deletes and renames, and the download folder that
// holds most of them is the user's to write. So nothing read back is used before it passes these
// checks: the components must be the ones this run was started for, at the install folders it was
// given, and every path must lie inside its install folder, links resolved. A record that fails is
// damaged, never followed.

#include "zel/fundamentals/Version.h"
#include "zel/updater_components/MoveRecord.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zel::commandline {
class CmdlineOptions;
}

namespace zel::updater_components {

struct MoveCommit;

// The components a run was started for: id to the install folder its options give.
using ConfiguredComponents = std::map<std::string, std::string>;

[[nodiscard]] ConfiguredComponents configuredComponents(const commandline::CmdlineOptions& options);

// What self-update.ini names for a component: the version in place and its files.
struct RecordedComponent {
    std::string version;
    std::vector<std::string> files;
};

// What the download folder, the records and the run say of the update that is pending, for telling
// its commit from another update's (a restored or copied download folder, say).
struct PendingUpdate {
    // Component id to the version the state files name, where one reads.
    std::map<std::string, fundamentals::Version> versions;
    // The channels its components may have: the configured one and the one it falls back to.
    std::set<std::string> channels;
    // The components whose move record is there.
    std::set<std::string> recordedComponents;
    // The move records that read, by component id: what each move replaced and created, and the
    // version it put in place.
    std::map<std::string, MoveRecord> moveRecords{};
    // What self-update.ini names, by component id.
    std::map<std::string, RecordedComponent> records{};
};

// Whether the path is the install folder joined with a safe manifest path, and the folder that
// holds it, links resolved, still lies inside the install folder.
[[nodiscard]] bool isInstalledPath(const std::string& installFolder, const std::string& path) noexcept;

// Throws TracedError naming the first thing that is wrong: a component that is not configured or
// named twice, another install folder, a channel or version that is none, a path outside its
// install folder.
void checkMoveCommit(const MoveCommit& commit, const ConfiguredComponents& configured);

// Throws TracedError when the commit is another update's: a version other than the pending one, a
// channel the run cannot have, or a component with a move record that it does not name. A
// component's pending version is the one that the state files and its move record name, where
// those that name one agree; where none does, or they differ, the version is left to
// checkCommitIsInPlace.
void checkCommitIsPending(const MoveCommit& commit, const PendingUpdate& pending);

// Throws TracedError unless what is in place agrees with the commit, for each component it names:
// every file it names is there; its move record, where there is one, names no path outside them;
// and either self-update.ini names its version and files already, and then no file it would remove
// as redundant is left, or self-update.ini does not, and then its move record is there with every
// backup that it names. Since the settling writes the records of every component at once, a
// component they name while they do not name another one moved nothing and has no backup beside
// its files. Where the commit gives the digests of its files, the files in place have them. These
// hold at every step of settling the pending update's commit, from its writing to its removal.
void checkCommitIsInPlace(const MoveCommit& commit, const PendingUpdate& pending);

// Throws TracedError for an entry that is no manifest path.
void checkMoveRecord(const MoveRecord& record);

} // namespace zel::updater_components
