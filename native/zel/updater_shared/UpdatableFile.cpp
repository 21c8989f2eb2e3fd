#include "zel/updater_shared/UpdatableFile.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/Path.h"
#include "zel/logging/Logging.h"
#include "zel/updater_shared/FileIntegrity.h"

#include <exception>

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

KnownDigests UpdatableFile::readDigestsAhead(const std::vector<std::shared_ptr<UpdatableFile>>& files,
    const std::string& installFolder, const std::string& downloadFolder)
{
    std::vector<std::string> paths;
    for (const auto& file : files) {
        try {
            paths.push_back((file_system::Path(installFolder) / file->path).text());
            paths.push_back((file_system::Path(downloadFolder) / file->path).text());
        } catch (const std::exception&) {
            // Its check throws the same.
        }
    }
    return FileIntegrity::digestsOf(paths);
}

void UpdatableFile::checkIntegrity(
    const std::string& installFolder, const std::string& downloadFolder, const KnownDigests& known)
{
    const file_system::Path downloadedFilePath = file_system::Path(downloadFolder) / path;
    const file_system::Path updatedFilePath = file_system::Path(installFolder) / path;
    fileIntegrityLogger.information("downloadedFilePath: {}, updatedFilePath: {}", downloadedFilePath, updatedFilePath);

    std::uint32_t discardedAttempts = 0;
    const bool installedOk
        = FileIntegrity::check(updatedFilePath.text(), hash, discardedAttempts, state == State::Unchecked, known);
    const bool downloadedOk = FileIntegrity::check(downloadedFilePath.text(), hash, failureCount, true, known);

    if (installedOk) {
        state = State::UpToDate;
        if (!downloadedOk) {
            removeObsoleteFile(downloadedFilePath);
        }
    } else if (downloadedOk) {
        state = State::Downloaded;
    } else {
        state = State::NeedsDownload;
        removeObsoleteFile(downloadedFilePath);
    }
}

} // namespace zel::updater_shared
