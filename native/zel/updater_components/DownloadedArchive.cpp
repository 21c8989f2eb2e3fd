#include "zel/updater_components/DownloadedArchive.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/updater_components/InstalledFileMode.h"
#include "zel/updater_components/RealFolderCheck.h"
#include "zel/updater_shared/FileManipulationReport.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/UpdatableFile.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Zip/ParseCallback.h>
#include <Poco/Zip/SkipCallback.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipCommon.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <Poco/Zip/ZipStream.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

namespace zel::updater_components {

using updater_shared::UpdatableFile;

namespace {

// What an archive that records no mode stands for.
constexpr unsigned defaultFileMode = 0644;
constexpr unsigned unixModeShift = 16;
constexpr unsigned permissionBits = 0777;

// Ends the reading at an entry whose name came before: the reader cannot hold both.
struct RepeatedEntry { };

// Counts the local file headers while it skips their data.
class EntryCounter : public Poco::Zip::ParseCallback {
public:
    bool handleZipEntry(std::istream& zipStream, const Poco::Zip::ZipLocalFileHeader& header) override
    {
        ++count;
        if (!m_names.insert(header.getFileName()).second) {
            throw RepeatedEntry();
        }
        return m_skip.handleZipEntry(zipStream, header);
    }

    std::size_t count = 0;

private:
    Poco::Zip::SkipCallback m_skip;
    std::set<std::string> m_names;
};

std::string lastSegment(const std::string& path)
{
    const auto separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool isProgram(const std::string& name)
{
    return name == process_launching::executableFileName(service_library::updaterProgramName)
        || name == process_launching::executableFileName(service_library::launcherProgramName);
}

std::uint32_t readLittleEndian(std::string_view bytes, std::size_t offset, std::size_t length)
{
    std::uint32_t value = 0;
    for (std::size_t index = length; index > 0; --index) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[offset + index - 1]);
    }
    return value;
}

// The permission bits a Unix archiver recorded for the entry in the central directory, else the
// default. The ZIP reader keeps those attributes to itself.
unsigned entryMode(std::string_view archive, const std::string& entryName)
{
    constexpr std::size_t endRecordSize = 22;
    constexpr std::size_t directoryHeaderSize = 46;
    constexpr unsigned unixHost = 3;
    if (archive.size() < endRecordSize) {
        return defaultFileMode;
    }
    const auto end = archive.rfind(std::string_view("PK\x05\x06", 4), archive.size() - endRecordSize);
    if (end == std::string_view::npos) {
        return defaultFileMode;
    }
    std::size_t position = readLittleEndian(archive, end + 16, 4);
    while (
        position + directoryHeaderSize <= end && archive.compare(position, 4, std::string_view("PK\x01\x02", 4)) == 0) {
        const std::size_t nameLength = readLittleEndian(archive, position + 28, 2);
        const std::size_t next = position + directoryHeaderSize + nameLength
            + readLittleEndian(archive, position + 30, 2) + readLittleEndian(archive, position + 32, 2);
        if (position + directoryHeaderSize + nameLength > end) {
            break;
        }
        if (archive.compare(position + directoryHeaderSize, nameLength, entryName) == 0
            && nameLength == entryName.size()) {
            if ((readLittleEndian(archive, position + 4, 2) >> 8U) != unixHost) {
                return defaultFileMode;
            }
            const unsigned mode = (readLittleEndian(archive, position + 38, 4) >> unixModeShift) & permissionBits;
            return mode == 0 ? defaultFileMode : mode;
        }
        position = next;
    }
    return defaultFileMode;
}

void removeQuietly(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool failDecompression(const UpdateFileDownloader::DownloadTask& task, const std::string& extractionFolder)
{
    logging::logWarning("Decompression failed for file '{}', aborting.", task);
    (void)updater_shared::reportFileManipulationFailure(
        updater_shared::FileManipulationType::failed_extracting_files, extractionFolder, task.file->resource);
    return false;
}

// The digests of the bytes an entry wrote, which the checks after the download take for the file's.
struct WrittenDigests {
    fundamentals::ContentDigest md5{fundamentals::ContentDigest::Kind::Md5};
    fundamentals::ContentDigest sha256{fundamentals::ContentDigest::Kind::Sha256};
};

// Copies at most `limit` bytes of the entry to the path, each piece into the digests as it is
// written; false when the entry holds more. A write the system refuses (a full disk, a file larger
// than the process may write) throws with its reason.
bool writeEntry(std::istream& entry, const std::string& path, std::uint64_t limit, WrittenDigests& digests)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wbe"), &std::fclose);
    if (!out) {
        throw Poco::CreateFileException(path, std::strerror(errno));
    }
    std::array<char, 65536> buffer{};
    std::uint64_t written = 0;
    while (entry) {
        entry.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = static_cast<std::uint64_t>(entry.gcount());
        if (count == 0) {
            break;
        }
        if (written + count > limit) {
            return false;
        }
        if (std::fwrite(buffer.data(), 1, count, out.get()) != count) {
            throw Poco::WriteFileException(path, std::strerror(errno));
        }
        digests.md5.add(buffer.data(), count);
        digests.sha256.add(buffer.data(), count);
        written += count;
    }
    // What the stream still holds is written at the close.
    if (std::fclose(out.release()) != 0) {
        throw Poco::WriteFileException(path, std::strerror(errno));
    }
    return true;
}

} // namespace

bool decompressDownloadedFile(const UpdateFileDownloader::DownloadTask& task, const QByteArray& body)
{
    UpdatableFile& file = *task.file;
    std::string target;
    std::string extractionFolder;
    try {
        target = updater_shared::joinManifestPath(task.destinationFolder, file.path).string();
        extractionFolder = std::filesystem::path(target).parent_path().string();
        RealFolderCheck links
            = task.destinationLinks ? *task.destinationLinks : RealFolderCheck(task.destinationFolder);
        links.requireInside(target);
        Poco::File(extractionFolder).createDirectories();

        // One copy of the archive, the stream's own; the modes are read where the response holds it.
        const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
        std::istringstream stream{std::string(bytes)};
        EntryCounter counter;
        std::optional<Poco::Zip::ZipArchive> archive;
        try {
            archive.emplace(stream, counter);
        } catch (const RepeatedEntry&) {
            // The archive stays unread, so the count check below refuses it.
        }
        if (counter.count != 1 || !archive.has_value()) {
            logging::logWarning("Unexpected number of files ({}) in '{}', aborting.", counter.count, task);
            return false;
        }
        const Poco::Zip::ZipLocalFileHeader& entry = archive->headerBegin()->second;
        // The entry's own name never decides where its bytes go; it must simply be the file's. The
        // name is compared first: POCO reads the last character of an empty name to tell a folder.
        if (entry.getFileName().empty() || entry.getFileName() != lastSegment(file.path) || entry.isDirectory()) {
            logging::logWarning("Unexpected entry '{}' in '{}', aborting.", entry.getFileName(), task);
            return failDecompression(task, extractionFolder);
        }
        if (entry.getUncompressedSize() > file.size) {
            logging::logWarning("Entry of {} bytes in '{}' is larger than its {} bytes, aborting.",
                entry.getUncompressedSize(), task, file.size);
            return failDecompression(task, extractionFolder);
        }

        const std::string partial = target + ".part";
        removeQuietly(partial);
        stream.clear();
        bool fits = false;
        WrittenDigests digests;
        try {
            Poco::Zip::ZipInputStream entryStream(stream, entry, true);
            fits = writeEntry(entryStream, partial, file.size, digests);
        } catch (...) {
            removeQuietly(partial);
            throw;
        }
        if (!fits) {
            removeQuietly(partial);
            logging::logWarning("Entry in '{}' holds more than its {} bytes, aborting.", task, file.size);
            return failDecompression(task, extractionFolder);
        }
        // Of the mode the archive records, only whether the file is executable counts.
        const bool executable = isProgram(lastSegment(file.path))
            || hasExecuteBit(static_cast<std::filesystem::perms>(entryMode(bytes, entry.getFileName())));
        std::filesystem::permissions(partial, installedFileMode(executable));
        // The digests of a copy that an earlier attempt wrote no longer stand once this one replaces it.
        file.forgetWrittenCopy();
        file_system::move(partial, target);
        file.noteWrittenCopy({target, digests.md5.hexText(), digests.sha256.hexText()});
        return true;
    } catch (const Poco::Exception& exception) {
        logging::logError("Exception while extracting '{}': {}", file.path, exception.message());
    } catch (const std::exception& exception) {
        logging::logError("Exception while extracting '{}': {}", file.path, exception.what());
    }
    return false;
}

} // namespace zel::updater_components
