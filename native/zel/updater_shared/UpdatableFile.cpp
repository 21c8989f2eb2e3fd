/*
 * Decides for one manifest file whether the installed copy is current, a downloaded copy is ready,
 * or a download is needed. noteWrittenCopy records the digests of a freshly written download,
 * readDigestsAhead gathers digests for many files at once, and checkIntegrity takes them as known
 * values and sets the state. A noted copy has to be forgotten whenever its file is removed.
 */
#include "zel/updater_shared/UpdatableFile.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/Path.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/Logging.h"
#include "zel/updater_shared/FileIntegrity.h"
#include "zel/updater_shared/ManifestFilePaths.h"

#include <exception>
#include <utility>

namespace zel::updater_shared {

namespace {

void removeObsoleteFile(const file_system::Path& path)
{
    if (file_system::fileExists(path.text())) {
        logging::logInformation("Removing obsolete file: {}", path);
        file_system::deleteFile(path);
    }
}

} // namespace

UpdatableFile::UpdatableFile(std::string relativePath, std::string resourceName, std::uint64_t sizeInBytes,
    std::string sha256Digest, std::string md5Digest)
    : path(std::move(relativePath))
    , resource(std::move(resourceName))
    , size(sizeInBytes)
    , sha256(std::move(sha256Digest))
    , hash(std::move(md5Digest))
{
}

// Collects the paths whose digests are not yet at hand and reads those in one call. A file whose
// path cannot be joined is left out, and the others go on.
KnownDigests UpdatableFile::readDigestsAhead(const std::vector<std::shared_ptr<UpdatableFile>>& files,
    const std::string& installFolder, const std::string& downloadFolder, const KnownDigests& installedRead)
{
    std::vector<std::string> paths;
    KnownDigests written;
    for (const auto& file : files) {
        try {
            std::string installed = joinManifestPath(installFolder, file->path).string();
            if (const auto read = installedRead.find(installed); read != installedRead.end()) {
                written.emplace(std::move(installed), read->second);
            } else {
                paths.push_back(std::move(installed));
            }
            std::string downloaded = joinManifestPath(downloadFolder, file->path).string();
            // The noted digest counts only for the same full path; a copy noted for another
            // download folder is read anew.
            if (const auto& copy = file->writtenCopy(); copy.has_value() && copy->path == downloaded) {
                written.emplace(std::move(downloaded), copy->md5);
            } else {
                paths.push_back(std::move(downloaded));
            }
        } catch (const std::exception&) {
            // Its check throws the same.
        }
    }
    KnownDigests known = FileIntegrity::digestsOf(paths);
    // merge adds only the paths that are missing, so a digest just read wins over a noted one.
    known.merge(written);
    return known;
}

void UpdatableFile::noteWrittenCopy(const std::string& downloadFolder) noexcept
{
    // Dropped first, so that a failure or an abort below leaves no digests of an earlier copy
    // behind.
    forgetWrittenCopy();
    try {
        WrittenCopy copy{joinManifestPath(downloadFolder, path).string(), {}, {}};
        copy.md5 = fundamentals::md5OfWholeFile(copy.path, fundamentals::processAbortSignal());
        copy.sha256 = fundamentals::sha256OfFile(copy.path, fundamentals::processAbortSignal());
        // An empty digest means an abort: the checks read the file themselves.
        if (!copy.md5.empty() && !copy.sha256.empty()) {
            m_writtenCopy = std::move(copy);
        }
    } catch (const std::exception&) {
        // Left to the checks, which meet and log the failure.
    }
}

void UpdatableFile::checkIntegrity(
    const std::string& installFolder, const std::string& downloadFolder, const KnownDigests& known)
{
    const file_system::Path downloadedFilePath(joinManifestPath(downloadFolder, path).string());
    const file_system::Path updatedFilePath(joinManifestPath(installFolder, path).string());
    fileIntegrityLogger.information("downloadedFilePath: {}, updatedFilePath: {}", downloadedFilePath, updatedFilePath);

    // Failures of the installed copy are counted here and thrown away; only those of the
    // downloaded copy reach failureCount.
    std::uint32_t discardedAttempts = 0;
    const bool installedOk
        = FileIntegrity::check(updatedFilePath.text(), hash, discardedAttempts, state == State::Unchecked, known);
    // Run even when the installed copy is good, since the result decides whether the downloaded
    // one is removed.
    const bool downloadedOk = FileIntegrity::check(downloadedFilePath.text(), hash, failureCount, true, known);

    // The installed copy takes precedence: with both good the state is UpToDate, and the download
    // stays on disk.
    if (installedOk) {
        state = State::UpToDate;
        if (!downloadedOk) {
            // Forgotten before the deletion, or readDigestsAhead could go on supplying the digest
            // of a file that is gone.
            forgetWrittenCopy();
            removeObsoleteFile(downloadedFilePath);
        }
    } else if (downloadedOk) {
        state = State::Downloaded;
    } else {
        state = State::NeedsDownload;
        forgetWrittenCopy();
        removeObsoleteFile(downloadedFilePath);
    }
}

} // namespace zel::updater_shared
