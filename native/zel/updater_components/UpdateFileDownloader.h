#pragma once

#include "zel/http/HttpRequest.h"
#include "zel/http/Uri.h"
#include "zel/updater_components/RealFolderCheck.h"
#include "zel/updater_shared/IFileDownloadClient.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zel::http {
class RequestSender;
}

namespace zel::updater_components {

// Fetches each manifest file as a resource holding a one-entry ZIP archive and unpacks that entry
// into the download folder. `download` and `abort` run on the updater's worker thread; the
// callbacks and `downloadedBytes` come from the HTTP client's listener threads, several at once.
class UpdateFileDownloader : public updater_shared::IFileDownloadClient {
public:
    struct DownloadTask {
        http::Uri url;
        std::string destinationFolder;
        std::shared_ptr<updater_shared::UpdatableFile> file;
        int mode = 0;
        // The destination folder resolved once for all its files; each file copies it, so that the
        // folders on its own way are looked at anew. Empty: resolved for the file alone.
        std::shared_ptr<const RealFolderCheck> destinationLinks;
    };

    explicit UpdateFileDownloader(http::RequestSender& sender, http::TransferRateFloor transferRateFloor = {});
    ~UpdateFileDownloader() override;

    // Throws UriError for a base address that is no URL; no callback follows then.
    void download(const std::string& baseAddress, const std::string& destinationFolder,
        const std::shared_ptr<updater_shared::UpdatableFile>& file, int mode, FileCallback onSuccess,
        FileCallback onFailure, FileCallback onAborted) override;
    void abort() override;

    // On a listener thread: the request is answered or ended.
    void forgetRequest(std::uint64_t number);
    void emitDownloadedBytes(std::uint64_t bytes);

private:
    http::RequestSender& m_sender;
    http::TransferRateFloor m_transferRateFloor;
    // Worker thread only: the last destination folder, resolved.
    std::shared_ptr<const RealFolderCheck> m_destinationLinks;
    std::mutex m_mutex; // guards m_activeRequests and m_nextRequestNumber
    std::map<std::uint64_t, http::HttpRequest> m_activeRequests;
    std::uint64_t m_nextRequestNumber = 0;
};

} // namespace zel::updater_components

template <>
struct fmt::formatter<zel::updater_components::UpdateFileDownloader::DownloadTask> : fmt::formatter<zel::http::Uri> {
    template <typename FormatContext>
    auto format(const zel::updater_components::UpdateFileDownloader::DownloadTask& task, FormatContext& context) const
        -> decltype(context.out())
    {
        return fmt::formatter<zel::http::Uri>::format(task.url, context);
    }
};
