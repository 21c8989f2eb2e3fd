/*
 * Sends one GET request per file and turns its answer into exactly one kind of outcome: success,
 * failure or abort. A download builds the URL, stores a copy of the request under a number and
 * sends it with a listener that carries the task and the callbacks. The listener first removes
 * that entry, then checks for an abort, the status and the unpacking, in this order. The map of
 * active requests is shared between the sending thread and the listeners, so it is touched only
 * under the mutex.
 */
#include "zel/updater_components/UpdateFileDownloader.h"

#include "zel/http/HttpEnumerations.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/RequestSender.h"
#include "zel/http/ResponseListener.h"
#include "zel/logging/Logging.h"
#include "zel/updater_components/DownloadedArchive.h"
#include "zel/updater_shared/UpdatableFile.h"

#include <Poco/Exception.h>

#include <QtCore/QUrl>

#include <utility>

namespace zel::updater_components {

using updater_shared::UpdatableFile;

namespace internals {

// Hears one download; the HTTP client keeps it until it has called back.
class UpdateFileDownloaderListener : public http::ResponseListener {
public:
    using FileCallback = updater_shared::IFileDownloadClient::FileCallback;

    // The listener keeps a plain reference to the downloader, which must therefore stay alive
    // until the last listener has called back.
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
        // Removed before any callback runs, so a later abort no longer reaches an answered
        // request. After an abort the entry is already gone, and erasing a missing number does
        // nothing.
        m_downloader.forgetRequest(m_number);
        // An abort sets its mark on the copy in the map; the request seen here shows it through
        // the shared processing state. Checked before the status, so that even a complete answer
        // to an aborted request is neither unpacked nor reported as success.
        if (request.processingState->isAborted()) {
            logging::logDebug("OnResponse called for aborted request for file '{}'", m_task);
            callAborted();
            return;
        }
        const auto status = response.status;
        // Only 200 to 299 goes on to unpacking. A missing status fails, and so does 304, since
        // without a new body there is nothing to unpack.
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
        // Unpacking comes before the progress signal and the success callback, so a body that
        // cannot be unpacked counts no bytes and ends as a failure.
        if (!decompressDownloadedFile(m_task, response.body)) {
            m_onFailure(m_task.file);
            return;
        }
        if (m_task.mode == UpdateFileDownloader::countProgressMode) {
            // Reports the size the file's entry gives, not the length of the body, so the sum over
            // all files matches a total made from the same sizes.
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
        // The abort callback may be empty, and calling an empty std::function would throw. The
        // other two callbacks are called without such a check and must be set.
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
    // The resolved folder is kept while consecutive files share a destination. A new destination
    // gets a new object, and tasks still under way keep the old one alive through their shared
    // pointer.
    if (!m_destinationLinks || m_destinationLinks->base() != destinationFolder) {
        m_destinationLinks = std::make_shared<const RealFolderCheck>(destinationFolder);
    }
    DownloadTask task{http::Uri(QUrl(QString::fromStdString(baseAddress), QUrl::TolerantMode)), destinationFolder, file,
        mode, m_destinationLinks};
    // Puts one "/" between a base path and a resource that has none: "files" and "a.zip" become
    // "files/a.zip". With an empty base path nothing is added, and "/a.zip" becomes "a.zip".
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
            // The lock ends with this block, before the request is sent. A listener takes the same
            // mutex in forgetRequest and must not have to wait for the send to return.
            const std::lock_guard lock(m_mutex);
            number = m_nextRequestNumber++;
            m_activeRequests.emplace(number, request);
        }
        try {
            // onFailure is copied, not moved, because the catch below still needs it when sending
            // fails.
            auto listener = std::make_shared<internals::UpdateFileDownloaderListener>(
                *this, task, std::move(onSuccess), onFailure, std::move(onAborted), number);
            m_sender.send(request, std::move(listener));
        } catch (...) {
            // A request that could not be sent gets no listener call to remove its entry, so it is
            // removed here. The exception goes on: a Poco one becomes a failure callback below,
            // others reach the caller.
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
    // Only marks the requests; the abort callbacks come later from the listeners, when the HTTP
    // client ends each request. Numbers are not reset here, so a late listener cannot remove the
    // entry of a newer request.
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

} // namespace zel::updater_components
