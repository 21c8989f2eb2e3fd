#pragma once

#include "zel/updater_shared/FileIntegrity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::updater_shared {

// One file entry of a component manifest with the outcome of its last check. The worker thread
// that runs the update owns it.
class UpdatableFile {
public:
    enum class State { Unchecked, NeedsDownload, Downloaded, UpToDate };

    UpdatableFile(std::string relativePath, std::string resourceName, std::uint64_t sizeInBytes,
        std::string sha256Digest, std::string md5Digest);

    // Classifies the file by its installed copy and its copy in the download folder, deleting a
    // downloaded copy that is of no use. Both copies are named as joinManifestPath names them;
    // a manifest path that would leave the folders throws TracedError.
    void checkIntegrity(
        const std::string& installFolder, const std::string& downloadFolder, const KnownDigests& known = {});
    // The digests that checkIntegrity reads for these files, read ahead on several threads so that
    // the checks one after the other need not hash. An installed copy whose digest `installedRead`
    // holds (the digests an earlier look of this run read) is not read again.
    [[nodiscard]] static KnownDigests readDigestsAhead(const std::vector<std::shared_ptr<UpdatableFile>>& files,
        const std::string& installFolder, const std::string& downloadFolder, const KnownDigests& installedRead = {});

    // Relative to the component's folder; also the file's name in the download and prefetch folders.
    std::string path;
    // Name on the download server, appended to the base address.
    std::string resource;
    // Bytes, for progress.
    std::uint64_t size = 0;
    // Lowercase hex; verified before the staged file is moved into place.
    std::string sha256;
    // Lowercase hex MD5; decides whether a copy is current.
    std::string hash;
    State state = State::Unchecked;
    // Failed downloads plus mismatches of the downloaded copy; the download retry limit reads it.
    std::uint32_t failureCount = 0;

    // The digests of the copy this process wrote to the download folder, taken on the download's
    // thread before the file counts as downloaded, so that the checks of this run need not hash it
    // again.
    struct WrittenCopy {
        std::string path;
        std::string md5;
        std::string sha256;
    };
    // None once the copy was deleted or moved into place, or when it could not be read back.
    [[nodiscard]] const std::optional<WrittenCopy>& writtenCopy() const noexcept { return m_writtenCopy; }

    // Reads the digests of the copy just written to the download folder; keeps none on a failure.
    void noteWrittenCopy(const std::string& downloadFolder) noexcept;
    // Keeps the digests of the bytes just written to the copy's path, as they went to the file.
    void noteWrittenCopy(WrittenCopy copy) noexcept { m_writtenCopy = std::move(copy); }
    // Called once the copy is deleted or moved away: its digests no longer stand for what lies there.
    void forgetWrittenCopy() noexcept { m_writtenCopy.reset(); }

private:
    std::optional<WrittenCopy> m_writtenCopy;
};

} // namespace zel::updater_shared
