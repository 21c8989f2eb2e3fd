/*
 * Moves the staged files of one component from its download folder into the installed folder in
 * such a way that the move can be undone, by this process or a later one. A plan comes first: it
 * checks the paths, clears old backups and writes a record of what will be replaced or created,
 * all before the first rename. Each staged file is then handled in turn: the old file becomes its
 * backup, the staged copy is verified and renamed into place. A failure stops the move where it
 * stands and rolls nothing back; the caller then chooses undo, which works from m_record or the
 * record on disk, or after a success deleteBackups, which makes the move final.
 */
#include "zel/updater_components/ComponentMover.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/logging/Logging.h"
#include "zel/updater_components/InstalledFileMode.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_components/RealFolderCheck.h"
#include "zel/updater_components/RealFolders.h"
#include "zel/updater_components/Trash.h"
#include "zel/updater_shared/FileIntegrity.h"
#include "zel/updater_shared/FileManipulationReport.h"
#include "zel/updater_shared/IUpdaterConfiguration.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/UpdatableComponent.h"
#include "zel/updater_shared/UpdatableFile.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace zel::updater_components {
namespace {

using updater_shared::FileManipulationType;
using updater_shared::UpdatableFile;

// The backup lies in the same folder as its original, so app.bin is set aside as app.bin.old by a
// rename within one folder. The plan, the move, the undo and the final cleanup all derive the name
// here; the move record does not store it.
std::string backupPathOf(const std::string& destination)
{
    return destination + ".old";
}

// Logs a failure and answers false.
bool renameLogged(const std::string& from, const std::string& to)
{
    try {
        file_system::move(from, to);
        return true;
    } catch (const std::exception& exception) {
        logging::logError(
            "An exception has occurred while renaming '{}' to '{}'. Message: {}", from, to, exception.what());
        return false;
    }
}

// Found by its name, through a link too: one look.
bool existsAsFileOrFolder(const std::string& path)
{
    // stat follows links, so a link whose target is gone counts as missing, and so does a path
    // that cannot be looked at. Callers that must notice a dangling link, such as undo, test for
    // the link separately.
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0;
}

// A link on the way must not lead a move, its backup or its undo out of the installed folder;
// nor may the staged copy lie elsewhere (the download folder itself is checked once per plan).
void requireLinkFree(RealFolderCheck& installed, RealFolderCheck& downloads, const std::string& destination,
    const std::filesystem::path& source)
{
    installed.requireInside(destination);
    downloads.requireInside(source);
}

// Logs a path that a link leads out of the installed folder; it is left alone.
bool reallyInsideLogged(const std::string& installPath, const std::string& path)
{
    if (isReallyInside(installPath, path)) {
        return true;
    }
    logging::logError("'{}' leads out of '{}' through a link; it is left alone.", path, installPath);
    return false;
}

// The installed file gets 0644 or 0755 under the umask, whatever mode its staged copy came with.
// It stays executable when it replaces an executable: the archive it came from may not record a
// mode.
void settleMode(const std::string& backup, const std::string& source)
{
    // The staged copy is inspected without following links, and anything but a regular file keeps
    // its mode.
    std::error_code error;
    const auto staged = std::filesystem::symlink_status(source, error);
    if (error || !std::filesystem::is_regular_file(staged)) {
        return;
    }
    const auto old = std::filesystem::symlink_status(backup, error);
    // By now the old file already carries its backup name, so its execute bit is read from there.
    // Example: a staged copy with 0644 that replaces a 0755 program has no execute bit of its own,
    // but the backup has one, so the result is the executable mode.
    const bool replacesExecutable = !error && std::filesystem::is_regular_file(old) && hasExecuteBit(old.permissions());
    const auto mode = installedFileMode(hasExecuteBit(staged.permissions()) || replacesExecutable);
    // The mode is set on the staged copy, before the rename, so the file appears in the installed
    // folder with its final mode. A failure is only logged and the move goes on.
    std::filesystem::permissions(source, mode, std::filesystem::perm_options::replace, error);
    if (error) {
        logging::logWarning("Could not give '{}' its mode: {}", source, error.message());
    }
}

// The files whose copies wait in the download folder, in the list's order.
std::vector<std::shared_ptr<UpdatableFile>> stagedOf(const std::vector<std::shared_ptr<UpdatableFile>>& files)
{
    std::vector<std::shared_ptr<UpdatableFile>> staged;
    std::copy_if(files.begin(), files.end(), std::back_inserter(staged),
        [](const auto& file) { return file->state == UpdatableFile::State::Downloaded; });
    return staged;
}

// Each staged file is verified just before its move; the digests are those read when this process
// wrote the copy, or else read ahead on several threads, from this folder that only this process
// writes.
updater_shared::KnownDigests sha256OfStaged(
    const std::vector<std::shared_ptr<UpdatableFile>>& staged, const std::string& download)
{
    std::vector<std::string> sources;
    updater_shared::KnownDigests written;
    for (const auto& file : staged) {
        std::string source = updater_shared::joinManifestPath(download, file->path).string();
        // A digest remembered from writing is used only when it was taken for exactly this source
        // path; a copy written to another path says nothing about the file here, which is then
        // hashed from disk.
        if (const auto& copy = file->writtenCopy(); copy.has_value() && copy->path == source) {
            written.emplace(std::move(source), copy->sha256);
        } else {
            sources.push_back(std::move(source));
        }
    }
    updater_shared::KnownDigests digests
        = updater_shared::FileIntegrity::digestsOf(sources, &fundamentals::sha256OfFile);
    // The two maps share no path, because each source went either into the list to be read or into
    // the written ones; merge therefore drops nothing.
    digests.merge(written);
    return digests;
}

// Once every file is in place the component's download folder goes; a failure is logged and
// reported, and the move still counts as done.
void removeDownloadFolder(const std::string& download)
{
    // The handlers run from the most derived Poco exception to the base class; in another order
    // the base handler would catch everything and the access-denied case would lose its own log
    // text.
    try {
        Poco::File folder(download);
        if (folder.exists()) {
            folder.remove(true);
        }
    } catch (const Poco::FileAccessDeniedException& exception) {
        logging::logError(
            "File Access Denied Exception when trying to remove directory: {} ({})", download, exception.message());
        (void)updater_shared::reportFileManipulationFailure(
            FileManipulationType::failed_removing_files, download, exception.what(), exception.message());
    } catch (const Poco::FileException& exception) {
        logging::logErrorWithPocoException(exception, "File Exception when trying to remove directory: {}", download);
        (void)updater_shared::reportFileManipulationFailure(
            FileManipulationType::failed_removing_files, download, exception.what(), exception.message());
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, "Exception when trying to remove directory: {}", download);
        (void)updater_shared::reportFileManipulationFailure(
            FileManipulationType::failed_removing_files, download, exception.what(), exception.message());
    }
}

} // namespace

ComponentMover::ComponentMover(const updater_shared::IUpdaterConfiguration& configuration,
    std::shared_ptr<updater_shared::UpdatableComponent> component)
    : m_configuration(configuration)
    , m_component(std::move(component))
{
}

// A QObject can be neither copied nor moved, so the base is built anew and signal connections made
// to the other mover do not carry over. The undo information moves along with the component; the
// source is left with no component and an empty record and must not be used for a move or an undo
// afterwards.
ComponentMover::ComponentMover(ComponentMover&& other) noexcept
    : QObject()
    , m_configuration(other.m_configuration)
    , m_component(std::move(other.m_component))
    , m_record(std::move(other.m_record))
    , m_totalBytes(std::exchange(other.m_totalBytes, 0))
{
    other.m_record = {};
}

ComponentMover::~ComponentMover() = default;

std::string ComponentMover::downloadFolder() const
{
    return file_system::joinPath(m_configuration.downloadPath(), m_component->id);
}

std::string ComponentMover::recordPath() const
{
    return recordPathOf(m_configuration, m_component->id);
}

// Uses no member state, so the record of a component can be located from its id alone. For an id
// of abc it is abc.move-record.json, a sibling of the download folder abc.
std::string ComponentMover::recordPathOf(
    const updater_shared::IUpdaterConfiguration& configuration, const std::string& componentId)
{
    // Beside the component's download folder, which the move deletes once its files are in place.
    return file_system::joinPath(configuration.downloadPath(), componentId + ".move-record.json");
}

// The record keeps normalised paths relative to the installed folder; they are joined here with
// the install path the component has now. The order is that of the record.
std::vector<std::string> ComponentMover::replacedFiles() const
{
    std::vector<std::string> destinations;
    for (const auto& path : m_record.replaced) {
        destinations.push_back(updater_shared::joinManifestPath(m_component->installPath, path).string());
    }
    return destinations;
}

// A missing record file is a success that leaves m_record as it was, since there is simply nothing
// to undo. False means that a record exists but cannot be read; m_record is then emptied so that
// no undo works from half of it.
bool ComponentMover::loadRecord()
{
    const std::string path = recordPath();
    if (!file_system::fileExists(path)) {
        return true;
    }
    try {
        m_record = readMoveRecord(path);
        return true;
    } catch (const std::exception& exception) {
        logging::logError("Cannot undo from the move record '{}': {}", path, exception.what());
        m_record = {};
        return false;
    }
}

// Adds the folders above a file that the move will have to create to the record, outermost first.
// For a/b/c.txt with only a in place, the prefixes a and a/b are looked at: a goes into
// presentFolders, a/b into the record. The file name itself follows no further slash and is left
// to the caller. The two sets spare a second look at a folder and keep it from being recorded
// twice.
void ComponentMover::recordMissingFolders(
    const std::string& manifestPath, std::set<std::string>& recordedFolders, std::set<std::string>& presentFolders)
{
    const std::string path = updater_shared::normalManifestPath(manifestPath);
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (recordedFolders.contains(folder) || presentFolders.contains(folder)) {
            continue;
        }
        if (existsAsFileOrFolder(updater_shared::joinManifestPath(m_component->installPath, folder).string())) {
            presentFolders.insert(folder);
        } else {
            m_record.created.push_back(folder);
            recordedFolders.insert(folder);
        }
    }
}

// Decides for each file whether it replaces something or is new, and persists that before anything
// is renamed. Nothing installed has been moved when this fails, though old backups of files
// handled so far may already be gone. Names of files that need a backup are returned in replacing,
// in normalised form. Entries are added to m_record rather than replacing it, so that single moves
// made one after another end up in one record.
ComponentMoverResult ComponentMover::planMoves(
    const std::vector<std::shared_ptr<UpdatableFile>>& files, std::set<std::string>& replacing)
{
    // Seeded from the record so that a folder noted by an earlier call on this mover is not listed
    // again while it is still missing.
    std::set<std::string> recordedFolders(m_record.created.begin(), m_record.created.end());
    // Folders found in place, each looked at once while nothing is removed.
    std::set<std::string> presentFolders;
    std::set<std::string> planned;
    RealFolderCheck installed(m_component->installPath);
    RealFolderCheck downloads(m_configuration.downloadPath());
    const std::string download = downloadFolder();
    const Trash trash(m_configuration.downloadPath());
    try {
        // No staged copy may lie elsewhere: the download folder is no link.
        if (!files.empty()) {
            requireNoLink(m_configuration.downloadPath());
        }
    } catch (const std::exception& exception) {
        logging::logError("Could not move the files of component '{}'. {}", m_component->id, exception.what());
        return ComponentMoverResult::MoveFailed;
    }
    for (const auto& file : files) {
        // A second move to one destination would take the first one's backup for its own, however
        // the manifest writes the path.
        const std::string name = updater_shared::normalManifestPath(file->path);
        if (!planned.insert(name).second) {
            logging::logError("Could not move file '{}' to '{}'. {}", file->path, m_component->installPath,
                "The manifest names the path twice.");
            return ComponentMoverResult::MoveFailed;
        }
        std::string destination;
        try {
            destination = updater_shared::joinManifestPath(m_component->installPath, file->path).string();
            // Checked here so that a path the move could not take stops it before anything changed.
            const auto source = updater_shared::joinManifestPath(download, file->path);
            requireLinkFree(installed, downloads, destination, source);
        } catch (const std::exception& exception) {
            logging::logError(
                "Could not move file '{}' to '{}'. {}", file->path, m_component->installPath, exception.what());
            return ComponentMoverResult::MoveFailed;
        }
        // Must come before the file's own entry: undo walks the created list backwards and so
        // deletes the file first and its then empty folders after it, the innermost first.
        recordMissingFolders(file->path, recordedFolders, presentFolders);
        if (!existsAsFileOrFolder(destination)) {
            // A new file needs no backup; undo deletes it instead of restoring anything.
            m_record.created.push_back(name);
            continue;
        }
        // A backup left by an earlier run goes first: from here on a backup means this move made it.
        const std::string backup = backupPathOf(destination);
        struct stat status { };
        // Only ENOENT proves that no backup is there. Any other failure of lstat counts as a
        // possible backup, so its removal is attempted and the plan fails if that does not
        // succeed. lstat also sees a backup that is a dangling link.
        const bool noBackup = ::lstat(backup.c_str(), &status) != 0 && errno == ENOENT;
        // Deleting a backup that is a folder can take away folders already noted as present, since
        // a manifest path may lead through it. Forgetting them all makes the following files look
        // again, so that folders which now have to be created are recorded.
        if (!noBackup && S_ISDIR(status.st_mode)) {
            presentFolders.clear();
        }
        if (!noBackup && !trash.discard(backup)) {
            logging::logError("An exception has occurred while renaming '{}' to '{}'. Message: {}", destination, backup,
                "the old backup cannot be deleted");
            return ComponentMoverResult::MoveFailed;
        }
        // Listed only after the old backup is gone: undo restores any backup it finds for a listed
        // path, and would otherwise put a stale one over the current file.
        m_record.replaced.push_back(name);
        replacing.insert(name);
    }
    // What a later run holds the move's commit against.
    m_record.version = m_component->remoteVersion;
    // The record must be on disk before the first rename. A run killed in the middle of the move
    // leaves it behind, and a later undo reads from it which files to restore and which to delete.
    try {
        writeMoveRecord(m_record, recordPath());
    } catch (const std::exception& exception) {
        logging::logError("Could not move the files of component '{}'. {}", m_component->id, exception.what());
        return ComponentMoverResult::MoveFailed;
    }
    return ComponentMoverResult::Moved;
}

// Checks every file against the installed and the download folder and gathers the staged ones in
// stagedFiles. One file that is in neither place as needed stops the whole move before it starts;
// files gathered up to then stay in the list. Files already in place need no move and are passed
// over.
bool ComponentMover::collectFilesToMove()
{
    const std::string download = downloadFolder();
    const auto digests = UpdatableFile::readDigestsAhead(m_component->files, m_component->installPath, download);
    for (const auto& file : m_component->files) {
        file->checkIntegrity(m_component->installPath, download, digests);
        switch (file->state) {
        case UpdatableFile::State::NeedsDownload:
            logging::logError(
                "ComponentMover found that file '{}' for component '{}' needs to be downloaded. Aborting.", file->path,
                m_component->id);
            return false;
        case UpdatableFile::State::Downloaded:
            m_component->stagedFiles.push_back(file);
            break;
        default:
            break;
        }
    }
    return true;
}

// Moves those of the files whose state is Downloaded; the others only count towards the progress.
// The states must have been set beforehand, for example by collectFilesToMove. On failure the
// record, the backups and the download folder stay, so that the caller can undo.
ComponentMoverResult ComponentMover::moveFiles(const std::vector<std::shared_ptr<UpdatableFile>>& files)
{
    const std::string download = downloadFolder();
    // Poco::Exception derives from std::exception, so the Poco handlers stand first; otherwise the
    // text that only message() carries would be lost.
    try {
        const std::vector<std::shared_ptr<UpdatableFile>> staged = stagedOf(files);
        std::set<std::string> replacing;
        if (const ComponentMoverResult planned = planMoves(staged, replacing); planned != ComponentMoverResult::Moved) {
            return planned;
        }
        // Hashing is the slow part and is done before the first rename, which shortens the time in
        // which the installed folder holds a mix of old and new files.
        const updater_shared::KnownDigests digests = sha256OfStaged(staged, download);
        if (const ComponentMoverResult moved = moveByPlan(files, replacing, digests);
            moved != ComponentMoverResult::Moved) {
            return moved;
        }
    } catch (const Poco::FileAccessDeniedException& exception) {
        logging::logError("Access denied exception during moving files: {}, {}", exception.what(), exception.message());
        (void)updater_shared::reportFileManipulationFailure(
            FileManipulationType::failed_moving_files, exception.what(), exception.message());
        return ComponentMoverResult::MoveFailed;
    } catch (const Poco::Exception& exception) {
        logging::logError("Exception during moving files: {} ({})", exception.what(), exception.message());
        (void)updater_shared::reportFileManipulationFailure(
            FileManipulationType::failed_moving_files, exception.what(), exception.message());
        return ComponentMoverResult::MoveFailed;
    } catch (const std::exception& exception) {
        logging::logError("Exception during moving files: {} ({})", exception.what(), exception.what());
        (void)updater_shared::reportFileManipulationFailure(
            FileManipulationType::failed_moving_files, exception.what(), exception.what());
        return ComponentMoverResult::MoveFailed;
    }
    removeDownloadFolder(download);
    return ComponentMoverResult::Moved;
}

ComponentMoverResult ComponentMover::moveByPlan(const std::vector<std::shared_ptr<UpdatableFile>>& files,
    const std::set<std::string>& replacing, const updater_shared::KnownDigests& digests)
{
    // Goes over all files and not only the staged ones, so that the progress ends at the total
    // size of the list. With a file of 10 bytes in place and a staged one of 5, the signal reports
    // 10 and then 15.
    for (const auto& file : files) {
        if (file->state == UpdatableFile::State::Downloaded) {
            updater_shared::fileIntegrityLogger.information("currentlyUpdatedFile: {}",
                updater_shared::joinManifestPath(m_component->installPath, file->path).string());
            // The plan stored normalised names, so the lookup has to normalise too; a path written
            // differently would be taken for a new file.
            const ComponentMoverResult result
                = performMove(file, replacing.contains(updater_shared::normalManifestPath(file->path)), digests);
            if (result != ComponentMoverResult::Moved) {
                return result;
            }
        }
        m_totalBytes += file->size;
        emit bytesUpdated(m_totalBytes);
    }
    return ComponentMoverResult::Moved;
}

// Plans and moves a single file without looking at its state. No digests are passed, so the copy
// is hashed from disk. The component's download folder is not removed.
ComponentMoverResult ComponentMover::moveFile(const std::shared_ptr<UpdatableFile>& file)
{
    std::set<std::string> replacing;
    if (const ComponentMoverResult planned = planMoves({file}, replacing); planned != ComponentMoverResult::Moved) {
        return planned;
    }
    return performMove(file, replacing.contains(updater_shared::normalManifestPath(file->path)), {});
}

// Carries out one planned move: parent folder, backup, verification, mode, rename. When a step
// after the backup fails, the destination is missing and the old file waits under its backup name
// until undo restores it; the caller must not treat such a result as an unchanged file.
ComponentMoverResult ComponentMover::performMove(
    const std::shared_ptr<UpdatableFile>& file, bool replacesDestination, const updater_shared::KnownDigests& known)
{
    // The plan has checked both paths.
    const std::string source = updater_shared::joinManifestPath(downloadFolder(), file->path).string();
    const std::string destination = updater_shared::joinManifestPath(m_component->installPath, file->path).string();
    logging::logInformation("Moving '{}' to '{}'.", source, destination);

    const std::string parent = std::filesystem::path(destination).parent_path().string();
    try {
        Poco::File parentFolder(parent);
        if (!parentFolder.exists()) {
            parentFolder.createDirectories();
        }
    } catch (const Poco::Exception& exception) {
        logging::logError("Could not create directory {}: {} ({})", parent, exception.what(), exception.message());
        return ComponentMoverResult::MoveFailed;
    } catch (const std::exception& exception) {
        logging::logError("Could not create directory {}: {} ({})", parent, exception.what(), exception.what());
        return ComponentMoverResult::MoveFailed;
    }

    const std::string backup = backupPathOf(destination);
    // Follows the plan and not the disk, because undo will follow the same record: what it calls
    // replaced must have a backup, and what it calls new must not have existed.
    if (replacesDestination) {
        if (!renameLogged(destination, backup)) {
            return ComponentMoverResult::MoveFailed;
        }
    } else if (existsAsFileOrFolder(destination)) {
        // The record calls it new, so an undo would delete it: it is not touched.
        logging::logError("Could not move file '{}' to '{}'. {}", source, destination,
            "The destination appeared after the move was planned.");
        return ComponentMoverResult::MoveFailed;
    }

    try {
        // The map is keyed by the full source path. A path it does not hold is hashed now, so a
        // missing entry costs time but does not skip the verification.
        const auto digestOf = [&known](const std::string& path, const fundamentals::AbortSignal& abortSignal) {
            const auto found = known.find(path);
            return found != known.end() ? found->second : fundamentals::sha256OfFile(path, abortSignal);
        };
        if (!fundamentals::verifyHash(source, file->sha256, digestOf)) {
            logging::logError("File '{}' failed verification.", source);
            // The copy is about to be deleted, so its remembered digest must not vouch for
            // whatever is written to that path next.
            file->forgetWrittenCopy();
            if (!file_system::deleteFileOrDirectory(source)) {
                logging::logError("Failed to delete the file that failed to verify: '{}'.", source);
            }
            return ComponentMoverResult::VerificationFailed;
        }
        logging::logInformation("File '{}' passed verification.", source);
        settleMode(backup, source);
        file_system::move(source, destination);
        // The staged copy no longer lies at the path it was written to.
        file->forgetWrittenCopy();
        return ComponentMoverResult::Moved;
    } catch (const std::exception& exception) {
        logging::logError("Could not move file '{}' to '{}'. {}", source, destination, exception.what());
        return ComponentMoverResult::MoveFailed;
    }
}

// Ends a finished move. Either it is undone and the result is that of undo, or the backups are
// discarded and the result is true even when some could not be deleted, because the new files are
// in place. The paths come from m_record in memory, so they remain known after the record file is
// deleted.
bool ComponentMover::deleteBackups(bool undoInstead)
{
    if (undoInstead) {
        return undo();
    }
    // The record goes first: once a backup is gone, an undo must not remove the new file.
    if (!file_system::deleteFileOrDirectory(recordPath())) {
        logging::logWarning("Could not delete '{}' after successful update.", recordPath());
    }
    const Trash trash(m_configuration.downloadPath());
    for (const auto& destination : replacedFiles()) {
        const std::string backup = backupPathOf(destination);
        if (!reallyInsideLogged(m_component->installPath, backup)) {
            continue;
        }
        if (trash.discard(backup)) {
            logging::logInformation("Deleted '{}' after successful update.", backup);
        } else {
            logging::logWarning("Could not delete '{}' after successful update.", backup);
        }
    }
    return true;
}

// Restores the replaced files and deletes the created ones. It may be run again after a failure:
// until the end both the record file and m_record are kept, and files already restored have no
// backup any more and are skipped.
bool ComponentMover::undo()
{
    // What this mover did itself is still in memory; the file is read only when memory holds
    // nothing, as after a restart.
    if (m_record.replaced.empty() && m_record.created.empty() && !loadRecord()) {
        return false;
    }
    if (m_record.replaced.empty() && m_record.created.empty()) {
        logging::logInformation("Nothing to undo for component: '{}'.", m_component->id);
        (void)file_system::deleteFileOrDirectory(recordPath());
        // Reached when there is no record, or when one lists neither replaced nor created paths.
        return true;
    }
    logging::logInformation("Undoing update of component: '{}'.", m_component->id);
    const Trash trash(m_configuration.downloadPath());
    for (const auto& destination : replacedFiles()) {
        const std::string backup = backupPathOf(destination);
        // Without its backup the destination was never moved aside, or an earlier undo already
        // put it back: either way it is the old one.
        if ((!existsAsFileOrFolder(backup) && !std::filesystem::is_symlink(backup))
            || !reallyInsideLogged(m_component->installPath, destination)) {
            continue;
        }
        logging::logInformation("Deleting updated: '{}'.", destination);
        // A folder goes through the trash; a file is replaced by its backup in one rename.
        if (Trash::isRealFolder(destination) && !trash.discard(destination)) {
            return false;
        }
        logging::logInformation("Restoring from before update: '{}'.", backup);
        if (!renameLogged(backup, destination)) {
            return false;
        }
    }
    // Backwards through the list, since folders were recorded before their content. For a/b and
    // a/b/c.txt the file goes first and the folder is empty when its turn comes.
    for (auto created = m_record.created.rbegin(); created != m_record.created.rend(); ++created) {
        const std::string path = updater_shared::joinManifestPath(m_component->installPath, *created).string();
        if (!reallyInsideLogged(m_component->installPath, path)) {
            continue;
        }
        if (Trash::isRealFolder(path)) {
            // Only the update's own content: anything else put there since stays with its folder.
            std::error_code error;
            // Not recursive: a folder that still holds something is not removed, and the error is
            // deliberately dropped because that is no failure of the undo.
            std::filesystem::remove(path, error);
            continue;
        }
        logging::logInformation("Deleting new: '{}'.", path);
        if (!file_system::deleteFileOrDirectory(path)) {
            return false;
        }
    }
    logging::logInformation("Finished undoing update of component: '{}'.", m_component->id);
    // From here on this mover has nothing in memory to undo. If deleting the record file fails,
    // the next call reads it again from disk and finds the backups already used up.
    m_record.replaced.clear();
    m_record.created.clear();
    if (!file_system::deleteFileOrDirectory(recordPath())) {
        logging::logError("Could not delete the move record '{}'.", recordPath());
        return false;
    }
    return true;
}

} // namespace zel::updater_components
