#include "zel/updater_components/UpdateFileDownloader.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/http/HttpEnumerations.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/RequestSender.h"
#include "zel/http/ResponseListener.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/updater_components/InstalledFileMode.h"
#include "zel/updater_components/ManifestPaths.h"
#include "zel/updater_components/RealFolders.h"
#include "zel/updater_shared/FileManipulationReport.h"
#include "zel/updater_shared/UpdatableFile.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Zip/ParseCallback.h>
#include <Poco/Zip/SkipCallback.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipCommon.h>
#include <Poco/Zip/ZipLocalFileHeader.h>
#include <Poco/Zip/ZipStream.h>

#include <QtCore/QUrl>

#include <array>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace zel::updater_components {

using updater_shared::UpdatableFile;

namespace internals {

// Hears one download; the HTTP client keeps it until it has called back.
class UpdateFileDownloaderListener : public http::ResponseListener {
public:
    using FileCallback = updater_shared::IFileDownloadClient::FileCallback;

    UpdateFileDownloaderListener(UpdateFileDownloader& downloader, UpdateFileDownloader::DownloadTask task,
        FileCallback onSuccess, FileCallback onFailure, FileCallback onAborted, std::uint64_t number)
        : m_downloader(downloader)
        , m_task(std::move(task))
        , m_onSuccess(std::move(onSuccess))
        , m_onFailure(std::move(onFailure))
        , m_onAborted(std::move(onAborted))
        , m_number(number)
    {
    }

    void onStarted() override { }

    void onSuccess(const http::HttpRequest& request, const http::HttpResponse& response) override
    {
        m_downloader.forgetRequest(m_number);
        if (request.processingState->isAborted()) {
            logging::logDebug("OnResponse called for aborted request for file '{}'", m_task);
            callAborted();
            return;
        }
        const auto status = response.status;
        if (!status.hasValue() || static_cast<int>(status.value()) < 200 || static_cast<int>(status.value()) > 299) {
            logging::logWarning("OnResponse called with response code '{}' for '{}'",
                status.hasValue() ? std::to_string(static_cast<int>(status.value())) : std::string(), m_task);
            m_onFailure(m_task.file);
            return;
        }
        if (m_task.mode == UpdateFileDownloader::countProgressMode) {
            logging::logInformation("File '{}' downloaded, expected download size {}, actually downloaded bytes {}.",
                m_task, m_task.file->size, response.body.size());
        } else {
            logging::logInformation("File '{}' downloaded.", m_task);
        }
        if (!decompressDownloadedFile(m_task, response.body)) {
            m_onFailure(m_task.file);
            return;
        }
        if (m_task.mode == UpdateFileDownloader::countProgressMode) {
            m_downloader.emitDownloadedBytes(m_task.file->size);
        }
        logging::logInformation("File '{}' extracted...", m_task);
        logging::logDebug("Calling success callback for file '{}'", m_task);
        m_onSuccess(m_task.file);
    }

    void onError(const http::HttpRequest& request, const ErrorType& error,
        const fundamentals::Optional<http::HttpResponse>& /*response*/) override
    {
        m_downloader.forgetRequest(m_number);
        if (request.processingState->isAborted()) {
            logging::logDebug("OnError called for aborted request for file '{}'", m_task);
            callAborted();
            return;
        }
        logging::logWarning("There was an issue, {}, for the URL '{}'.", fundamentals::toValueName(error), m_task);
        m_onFailure(m_task.file);
    }

private:
    void callAborted()
    {
        if (m_onAborted) {
            m_onAborted(m_task.file);
        }
    }

    UpdateFileDownloader& m_downloader;
    const UpdateFileDownloader::DownloadTask m_task;
    const FileCallback m_onSuccess;
    const FileCallback m_onFailure;
    const FileCallback m_onAborted;
    const std::uint64_t m_number;
};

} // namespace internals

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

std::uint32_t readLittleEndian(const std::string& bytes, std::size_t offset, std::size_t length)
{
    std::uint32_t value = 0;
    for (std::size_t index = length; index > 0; --index) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[offset + index - 1]);
    }
    return value;
}

// The permission bits a Unix archiver recorded for the entry in the central directory, else the
// default. The ZIP reader keeps those attributes to itself.
unsigned entryMode(const std::string& archive, const std::string& entryName)
{
    constexpr std::size_t endRecordSize = 22;
    constexpr std::size_t directoryHeaderSize = 46;
    constexpr unsigned unixHost = 3;
    if (archive.size() < endRecordSize) {
        return defaultFileMode;
    }
    const auto end = archive.rfind(std::string("PK\x05\x06", 4), archive.size() - endRecordSize);
    if (end == std::string::npos) {
        return defaultFileMode;
    }
    std::size_t position = readLittleEndian(archive, end + 16, 4);
    while (position + directoryHeaderSize <= end && archive.compare(position, 4, std::string("PK\x01\x02", 4)) == 0) {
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

// Copies at most `limit` bytes of the entry to the path; false when the entry holds more.
bool writeEntry(std::istream& entry, const std::string& path, std::uint64_t limit)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw Poco::CreateFileException(path);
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
        out.write(buffer.data(), static_cast<std::streamsize>(count));
        written += count;
    }
    out.close();
    if (!out) {
        throw Poco::WriteFileException(path);
    }
    return true;
}

} // namespace

UpdateFileDownloader::UpdateFileDownloader(http::RequestSender& sender, http::TransferRateFloor transferRateFloor)
    : m_sender(sender)
    , m_transferRateFloor(transferRateFloor)
{
}

UpdateFileDownloader::~UpdateFileDownloader() = default;

void UpdateFileDownloader::download(const std::string& baseAddress, const std::string& destinationFolder,
    const std::shared_ptr<UpdatableFile>& file, int mode, FileCallback onSuccess, FileCallback onFailure,
    FileCallback onAborted)
{
    DownloadTask task{
        http::Uri(QUrl(QString::fromStdString(baseAddress), QUrl::TolerantMode)), destinationFolder, file, mode};
    if (!task.url.path.endsWith('/') && !task.url.path.isEmpty() && !file->resource.starts_with('/')) {
        task.url.path += '/';
    }
    // The path is kept without its leading "/", so a resource that starts with one joins a bare host as is.
    task.url.path += QString::fromStdString(
        task.url.path.isEmpty() && file->resource.starts_with('/') ? file->resource.substr(1) : file->resource);

    try {
        logging::logDebug("File '{}' starting download...", task);
        http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::Medium);
        request.method = http::HttpMethod::Get;
        request.version = http::HttpVersion::Http11;
        request.endpoint = task.url.endpoint;
        request.path = task.url.path;
        request.query = task.url.query;
        request.transferRateFloor = m_transferRateFloor;
        request.headers.add("Cache-Control", "no-cache");
        request.headers.add("If-Modified-Since", "Sat, 01 Jan 2000 00:00:01 GMT");

        // Tracked before it is sent: a quick answer must find its entry to remove it.
        std::uint64_t number = 0;
        {
            const std::lock_guard lock(m_mutex);
            number = m_nextRequestNumber++;
            m_activeRequests.emplace(number, request);
        }
        try {
            auto listener = std::make_shared<internals::UpdateFileDownloaderListener>(
                *this, task, std::move(onSuccess), onFailure, std::move(onAborted), number);
            m_sender.send(request, std::move(listener));
        } catch (...) {
            forgetRequest(number);
            throw;
        }
    } catch (const Poco::Exception& exception) {
        logging::logError("Error while downloading file '{}': {}", task, exception.displayText());
        onFailure(file);
    }
}

void UpdateFileDownloader::abort()
{
    const std::lock_guard lock(m_mutex);
    for (auto& [number, request] : m_activeRequests) {
        logging::logDebug("Aborting session.");
        request.processingState->abort();
    }
    m_activeRequests.clear();
}

void UpdateFileDownloader::forgetRequest(std::uint64_t number)
{
    const std::lock_guard lock(m_mutex);
    m_activeRequests.erase(number);
}

void UpdateFileDownloader::emitDownloadedBytes(std::uint64_t bytes)
{
    emit downloadedBytes(bytes);
}

bool decompressDownloadedFile(const UpdateFileDownloader::DownloadTask& task, const QByteArray& body)
{
    const UpdatableFile& file = *task.file;
    std::string target;
    std::string extractionFolder;
    try {
        target = joinManifestPath(task.destinationFolder, file.path).string();
        extractionFolder = std::filesystem::path(target).parent_path().string();
        requireReallyInside(task.destinationFolder, target);
        Poco::File(extractionFolder).createDirectories();

        const std::string bytes(body.constData(), static_cast<std::size_t>(body.size()));
        std::istringstream stream(bytes);
        EntryCounter counter;
        std::optional<Poco::Zip::ZipArchive> archive;
        try {
            archive.emplace(stream, counter);
        } catch (const RepeatedEntry&) {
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
        try {
            Poco::Zip::ZipInputStream entryStream(stream, entry, true);
            fits = writeEntry(entryStream, partial, file.size);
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
        file_system::move(partial, target);
        return true;
    } catch (const Poco::Exception& exception) {
        logging::logError("Exception while extracting '{}': {}", file.path, exception.message());
    } catch (const std::exception& exception) {
        logging::logError("Exception while extracting '{}': {}", file.path, exception.what());
    }
    return false;
}

} // namespace zel::updater_components
