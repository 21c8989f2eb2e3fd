/*
 * Tests a move commit and the move records against three sources: the run's options, the pending
 * update, and what lies on disk. configuredComponents supplies the install folders by which
 * checkMoveCommit judges components and paths. checkCommitIsPending then compares versions and
 * channels, and checkCommitIsInPlace compares files, contents, backups and records.
 * checkMoveCommit has to pass first, since checkCommitIsPending parses the commit's versions
 * without catching a failure. The checks keep no state between calls, and the first contradiction
 * ends them with a TracedError.
 */
#include "zel/updater_components/RecordChecks.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_components/InstalledPaths.h"
#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_components/RealFolders.h"
#include "zel/updater_components/RedundantFilesRemover.h"
#include "zel/updater_settings/MountPoint.h"
#include "zel/updater_shared/FileIntegrity.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace zel::updater_components {
namespace {

using error_handling::TracedError;

// The caller passes one InstalledPaths per component and reuses it for all of that component's
// lists. An empty list passes, and the first path outside the folder ends the check.
void requireInstalledPaths(const std::string& id, InstalledPaths& installed, const std::vector<std::string>& paths)
{
    for (const auto& path : paths) {
        if (!installed.contains(path)) {
            throw TracedError(
                fmt::format("The move commit names '{}' for component '{}', outside its install folder.", path, id));
        }
    }
}

// The version that the state files and the component's move record name, where those that name one
// agree.
fundamentals::Optional<fundamentals::Version> pendingVersionOf(const std::string& id, const PendingUpdate& pending)
{
    // A set merges equal versions, so its size tells agreement from conflict: 2.1.0 from both
    // sources leaves one entry and is returned, 2.1.0 and 2.0.0 leave two and give nothing, and no
    // source at all leaves none.
    std::set<fundamentals::Version> named;
    if (const auto version = pending.versions.find(id); version != pending.versions.end()) {
        named.insert(version->second);
    }
    if (const auto record = pending.moveRecords.find(id);
        record != pending.moveRecords.end() && !record->second.version.empty()) {
        try {
            named.insert(fundamentals::Version::parse(record->second.version));
        } catch (const std::exception&) {
            // A move record whose version does not parse discards the state files' version too:
            // the sources cannot be said to agree, so the caller skips its version comparison.
            return {};
        }
    }
    if (named.size() != 1) {
        return {};
    }
    return *named.begin();
}

// Looks at the path itself and not at what a link leads to, so an installed symbolic link counts
// as present even when its target is gone.
bool isPresent(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Compares parsed versions, not texts. A text that does not parse matches nothing, not even the
// same text, so a damaged version in the records never counts as naming the commit's version.
bool sameVersion(const std::string& first, const std::string& second) noexcept
{
    try {
        return fundamentals::Version::parse(first) == fundamentals::Version::parse(second);
    } catch (const std::exception&) {
        return false;
    }
}

// The folders between the install folder and each file, as the mover joins them.
std::set<std::string> foldersOf(const CommittedComponent& component)
{
    std::set<std::string> folders;
    // The length of the install folder's text marks where the upward walk ends. With "/opt/app" (8
    // characters) and the file "/opt/app/bin/x/y", the walk adds "/opt/app/bin/x" and
    // "/opt/app/bin", then stops at "/opt/app", which is not longer than 8. It also stops at a
    // folder already in the set, because that folder's parents were added with it.
    const std::size_t base = std::filesystem::path(component.installPath).lexically_normal().native().size();
    for (const auto& file : component.files) {
        for (auto folder = std::filesystem::path(file).parent_path();
             folder.native().size() > base && folders.insert(folder.native()).second; folder = folder.parent_path()) { }
    }
    return folders;
}

// Another update's commit names the digests of its own version's files.
void checkContentIsInPlace(const CommittedComponent& component)
{
    // digests[i] belongs to files[i], so contents are compared only when both lists are equally
    // long. A commit that gives no digests passes.
    if (component.digests.size() != component.files.size()) {
        return;
    }
    // The digests for all files are fetched in one call and handed to each check below.
    const updater_shared::KnownDigests known = updater_shared::FileIntegrity::digestsOf(component.files);
    for (std::size_t index = 0; index < component.files.size(); ++index) {
        std::uint32_t ignored = 0;
        const std::string& file = component.files[index];
        if (!updater_shared::FileIntegrity::check(file, component.digests[index], ignored, false, known)) {
            throw TracedError(fmt::format(
                "The move commit names '{}' for '{}' with other content than is in place.", file, component.id));
        }
    }
}

// Whether self-update.ini names the component's version and files as the commit does.
bool recordsName(const CommittedComponent& component, const PendingUpdate& pending)
{
    // Files are compared as sets, so their order and duplicates do not matter, but each path must
    // match as exact text. A component without a record counts as not named.
    const auto recorded = pending.records.find(component.id);
    return recorded != pending.records.end() && sameVersion(recorded->second.version, component.version)
        && std::set<std::string>(recorded->second.files.begin(), recorded->second.files.end())
        == std::set<std::string>(component.files.begin(), component.files.end());
}

// The settling writes the records of every component at once, and removes the backups and the
// move records only then. So where the records name some of the commit's components and not others,
// those they name are ones whose version did not change and whose move put nothing in place. A
// commit of another update whose version and files the records happen to name (its move record
// lost, or naming that version) contradicts this.
void checkRecordsAgainstSettling(const MoveCommit& commit, const PendingUpdate& pending)
{
    std::vector<const CommittedComponent*> named;
    std::vector<const CommittedComponent*> notNamed;
    for (const auto& component : commit.components) {
        (recordsName(component, pending) ? named : notNamed).push_back(&component);
    }
    // Once the records name every component, they have been rewritten, and a moved component is
    // then no contradiction. Past this point notNamed has an entry, which the message below relies
    // on.
    if (notNamed.empty()) {
        return;
    }
    for (const auto* component : named) {
        const std::set<std::string> files(component->files.begin(), component->files.end());
        // A ".old" file is a sign of an unfinished move only if the version does not ship it
        // itself: where the commit lists both "a" and "a.old", the latter is an ordinary file and
        // no backup of "a".
        const bool backupLeft = std::any_of(component->files.begin(), component->files.end(),
            [&](const auto& file) { return !files.contains(file + ".old") && isPresent(file + ".old"); });
        if (component->moved || backupLeft) {
            throw TracedError(fmt::format("The records name version {} of '{}' already, which its move put in place "
                                          "while the records of '{}' are not rewritten yet.",
                component->version, component->id, notNamed.front()->id));
        }
    }
}

// A file that the removal of redundant files would have removed before the records named the commit.
bool isRedundantFileLeft(const std::string& path, InstalledPaths& installed, const std::set<std::string>& kept,
    const std::string& clientFolder)
{
    // Repeats the tests by which RedundantFilesRemover::run picks a file to delete. The two must
    // stay in step: a file that run keeps but this function calls redundant would make
    // checkComponentIsInPlace reject a valid commit.
    if (path.empty() || !file_system::fileExists(path)) {
        return false;
    }
    const std::string normalised = internals::caseFoldedLexicalPath(path);
    return !kept.contains(normalised) && !internals::isUninstallerFile(normalised, clientFolder)
        && installed.contains(path);
}

// Files, contents and move record entries are checked in every case. What follows depends on
// whether the records name the commit's version yet: if they do, no redundant file may be left; if
// not, the move record and its backups must still be there.
void checkComponentIsInPlace(const CommittedComponent& component, const PendingUpdate& pending, bool anyMoved,
    const std::set<std::string>& kept, const std::string& clientFolder)
{
    const std::set<std::string> files(component.files.begin(), component.files.end());
    for (const auto& file : component.files) {
        if (!isPresent(file)) {
            throw TracedError(
                fmt::format("The move commit names '{}' for '{}', which is not in place.", file, component.id));
        }
    }
    // Comes after the presence check, so a missing file is reported as missing and not as having
    // other content.
    checkContentIsInPlace(component);
    const auto record = pending.moveRecords.find(component.id);
    if (record != pending.moveRecords.end()) {
        const std::set<std::string> folders = foldersOf(component);
        for (const auto* entries : {&record->second.replaced, &record->second.created}) {
            for (const auto& entry : *entries) {
                // An earlier updater recorded the folder of "a//b" as "a/", with a separator at its end.
                const std::string path
                    = updater_shared::joinManifestPath(component.installPath, updater_shared::normalManifestPath(entry))
                          .string();
                // Folders are accepted beside files because a move record can name a folder made
                // for a file, such as "bin" for "bin/tool". Any other path shows that the record
                // belongs to another move.
                if (!files.contains(path) && !folders.contains(path)) {
                    throw TracedError(fmt::format(
                        "The move record of '{}' names '{}', which the move commit does not.", component.id, path));
                }
            }
        }
    }
    if (recordsName(component, pending)) {
        // The files only the replaced version had went before the records were rewritten.
        if (!anyMoved) {
            // Old files may still lie here when no component moved, as RedundantFilesRemover::run
            // likewise deletes nothing when no component has staged files.
            return;
        }
        InstalledPaths installed(component.installPath);
        for (const auto& path : component.oldFiles) {
            if (isRedundantFileLeft(path, installed, kept, clientFolder)) {
                throw TracedError(fmt::format("The move commit would remove '{}' of '{}', which is still in place "
                                              "although the records name the commit's version.",
                    path, component.id));
            }
        }
        // Backups and the move record are not asked for here. They are removed after the records
        // are rewritten, so an interrupted run may have left all, some or none of them.
        return;
    }
    // Until the records are rewritten, the move record and every backup it names stay.
    if (record == pending.moveRecords.end()) {
        // moveRecords holds only the records that could be read, so one that is on disk but
        // unreadable also ends here.
        throw TracedError(fmt::format("The records do not name version {} of '{}', and its move record is not there.",
            component.version, component.id));
    }
    for (const auto& entry : record->second.replaced) {
        // A backup lies beside the file it replaces: the entry "bin/tool" under "/opt/app" needs
        // "/opt/app/bin/tool.old". Created entries replaced nothing and so have no backup to look
        // for.
        const std::string backup = updater_shared::joinManifestPath(component.installPath, entry).string() + ".old";
        if (!isPresent(backup)) {
            throw TracedError(
                fmt::format("The backup '{}' that the move of '{}' made is not there.", backup, component.id));
        }
    }
}

} // namespace

ConfiguredComponents configuredComponents(const commandline::CmdlineOptions& options)
{
    // A component is entered only when its update is switched on and its path is given. One that
    // is left out makes checkMoveCommit reject any commit that names it.
    ConfiguredComponents configured;
    if (options.updateRedist() && options.redistUpdatePath().hasValue()) {
        configured.emplace(updater_settings::updaterComponent, options.redistUpdatePath().value());
    }
    if (options.updateClient() && options.clientUpdatePath().hasValue()) {
        configured.emplace(updater_settings::launcherComponent, options.clientUpdatePath().value());
    }
    return configured;
}

// A failure while resolving the folder or the path counts as not installed, so callers get a plain
// refusal instead of an exception.
bool isInstalledPath(const std::string& installFolder, const std::string& path) noexcept
{
    try {
        return InstalledPaths(installFolder).contains(path);
    } catch (const std::exception&) {
        return false;
    }
}

void checkCommitIsPending(const MoveCommit& commit, const PendingUpdate& pending)
{
    std::set<std::string> named;
    for (const auto& component : commit.components) {
        named.insert(component.id);
        const auto version = pendingVersionOf(component.id, pending);
        // The commit's version is parsed without a try, which relies on checkMoveCommit having
        // accepted it. With no pending version there is nothing to compare, and the component
        // passes this step.
        if (version.hasValue() && fundamentals::Version::parse(component.version) != version.value()) {
            throw TracedError(fmt::format("The move commit gives version {} for '{}', not the pending {}.",
                component.version, component.id, version.value()));
        }
        if (!pending.channels.contains(component.channel)) {
            throw TracedError(
                fmt::format("The move commit gives the channel '{}' for '{}', which this run cannot have.",
                    component.channel, component.id));
        }
    }
    // The opposite direction of the loop above: a component with a move record on disk that the
    // commit leaves out means the two come from different updates. The set of ids is used because
    // it also covers records that could not be read.
    for (const auto& id : pending.recordedComponents) {
        if (!named.contains(id)) {
            throw TracedError(fmt::format("The move commit does not name '{}', whose move record is there.", id));
        }
    }
}

void checkCommitIsInPlace(const MoveCommit& commit, const PendingUpdate& pending)
{
    // Taken over all components because the removal of redundant files also runs for all of them
    // when a single one has moved.
    const bool anyMoved = std::any_of(
        commit.components.begin(), commit.components.end(), [](const auto& component) { return component.moved; });
    // Gathered from every component before any is checked: a file that passed from one component
    // to another is an old file of the first, yet it must not count as redundant.
    std::set<std::string> kept;
    std::string clientFolder;
    for (const auto& component : commit.components) {
        for (const auto& file : component.files) {
            kept.insert(internals::caseFoldedLexicalPath(file));
        }
        for (const auto& [source, target] : component.symlinks) {
            kept.insert(internals::caseFoldedLexicalPath(source));
        }
        // Without the launcher component clientFolder stays empty, and isUninstallerFile then
        // matches nothing.
        if (component.id == updater_settings::launcherComponent) {
            clientFolder = internals::caseFoldedLexicalPath(component.installPath);
        }
    }
    checkRecordsAgainstSettling(commit, pending);
    for (const auto& component : commit.components) {
        checkComponentIsInPlace(component, pending, anyMoved, kept, clientFolder);
    }
}

void checkMoveCommit(const MoveCommit& commit, const ConfiguredComponents& configured)
{
    std::set<std::string> seen;
    for (const auto& component : commit.components) {
        const auto found = configured.find(component.id);
        // The insert runs only for a configured component and fails on the second occurrence of an
        // id, so one condition covers both unknown and repeated components.
        if (found == configured.end() || !seen.insert(component.id).second) {
            throw TracedError(fmt::format("The move commit names the component '{}', which this run is not for or "
                                          "which it names twice.",
                component.id));
        }
        // Compared as normalised text without looking at the disk: "/opt/./app" equals "/opt/app",
        // but a link to the same folder does not.
        if (std::filesystem::path(component.installPath).lexically_normal()
            != std::filesystem::path(found->second).lexically_normal()) {
            throw TracedError(fmt::format("The move commit gives '{}' as the install folder of '{}', not '{}'.",
                component.installPath, component.id, found->second));
        }
        // A channel is accepted only if validateChannel gives it back unchanged, so a text that it
        // would replace by another is refused.
        if (updater_shared::validateChannel(component.channel) != component.channel) {
            throw TracedError(fmt::format("The move commit gives no channel for '{}'.", component.id));
        }
        try {
            (void)fundamentals::Version::parse(component.version);
        } catch (const std::exception& error) {
            throw TracedError(fmt::format("The move commit gives no version for '{}'.", component.id), error);
        }
        // Built from the folder in the run's options, not from the commit's own text, so the
        // commit cannot widen the area in which its paths are accepted.
        InstalledPaths installed(found->second);
        requireInstalledPaths(component.id, installed, component.files);
        requireInstalledPaths(component.id, installed, component.oldFiles);
        requireInstalledPaths(component.id, installed, component.oldSymlinks);
        for (const auto& [source, target] : component.symlinks) {
            requireInstalledPaths(component.id, installed, {source});
        }
    }
}

// Entries here are relative to the install folder, unlike the full paths of a commit. This check
// belongs before they are joined with that folder, as checkComponentIsInPlace does. Empty lists
// pass.
void checkMoveRecord(const MoveRecord& record)
{
    for (const auto* paths : {&record.replaced, &record.created}) {
        for (const auto& path : *paths) {
            if (!updater_shared::isSafeManifestPath(path)) {
                throw TracedError("The move record holds an entry that is no manifest path.");
            }
        }
    }
}

} // namespace zel::updater_components
