#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_components/ComponentUpdateResult.h"
#include "zel/updater_shared/FileIntegrity.h"

#include <QtCore/QObject>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zel::http {
class RequestSender;
}

namespace zel::updater_shared {
class IFileDownloadClient;
class IUpdaterConfiguration;
class UpdatableFile;
struct UpdatableComponent;
} // namespace zel::updater_shared

namespace zel::updater_components {

using UpdatableFiles = std::vector<std::shared_ptr<updater_shared::UpdatableFile>>;

// Brings the changed files of one component into its download folder and checks them, or, for
// the updater's own component, makes a complete runnable copy in the prefetch folder. One object
// per component and operation, on the updater's worker thread; the download callbacks arrive on
// the HTTP client's threads.
class ComponentUpdater : public QObject {
    Q_OBJECT

public:
    // A file is tried at most this many times.
    static constexpr std::uint32_t attemptLimit = 3;

    // The references must outlive the object. A test environment always updates.
    ComponentUpdater(std::shared_ptr<updater_shared::UpdatableComponent> component,
        const updater_shared::IUpdaterConfiguration& configuration, updater_shared::IFileDownloadClient& downloader,
        http::RequestSender& sender, bool testEnvironment);
    ~ComponentUpdater() override;

    [[nodiscard]] bool isUpdateNeeded();
    // Whether every file of the manifest is installed with the digest the manifest gives: only then
    // is a copy of the installed files the version served, whatever the records name.
    [[nodiscard]] bool isInstalledCopyCurrent();
    // Appends what is ready in the download folder to staged.
    [[nodiscard]] ComponentUpdateResult downloadComponent(const std::string& baseUri, UpdatableFiles& staged);
    [[nodiscard]] ComponentUpdateResult prefetchComponent(const std::string& baseUri);
    // Copies the installed files into the prefetch folder.
    [[nodiscard]] ComponentUpdateResult trampolineFiles();

signals:
    // The running total of the component's bytes that are ready.
    void bytesUpdated(std::uint64_t totalBytes);

public slots:
    void onBytesDownloaded(std::uint64_t bytes);

private:
    [[nodiscard]] std::string downloadFolder() const;
    [[nodiscard]] std::string prefetchFolder() const;
    [[nodiscard]] bool prepareFiles(
        const UpdatableFiles& files, UpdatableFiles& toDownload, UpdatableFiles& downloaded);
    [[nodiscard]] bool downloadFiles(const std::string& baseUri, const UpdatableFiles& files);
    [[nodiscard]] bool verifyDownloadedFiles(const UpdatableFiles& files);
    [[nodiscard]] bool copyFiles(const UpdatableFiles& files, const std::string& from, const std::string& to);
    [[nodiscard]] bool copyFile(
        const updater_shared::UpdatableFile& file, const std::string& from, const std::string& to);
    [[nodiscard]] bool preparePrefetchFolder() const;
    // Outside the lock: the downloader may call back before it returns.
    [[nodiscard]] bool requestDownload(
        const std::string& address, const std::shared_ptr<updater_shared::UpdatableFile>& file);

    void onDownloadSucceeded(const std::shared_ptr<updater_shared::UpdatableFile>& file);
    void onDownloadFailed(const std::shared_ptr<updater_shared::UpdatableFile>& file);
    void onDownloadAborted(const std::shared_ptr<updater_shared::UpdatableFile>& file);

    std::shared_ptr<updater_shared::UpdatableComponent> m_component;
    const updater_shared::IUpdaterConfiguration& m_configuration;
    updater_shared::IFileDownloadClient& m_downloader;
    http::RequestSender& m_sender;
    bool m_testEnvironment;
    std::uint64_t m_totalBytes = 0;
    // What prepareFiles read, installed copies and earlier downloads; the verification takes the
    // installed copies' digests from it.
    updater_shared::KnownDigests m_preparedDigests;
    std::condition_variable m_condition;
    std::mutex m_mutex; // guards m_inFlight and m_failed
    std::set<std::shared_ptr<updater_shared::UpdatableFile>> m_inFlight;
    std::set<std::shared_ptr<updater_shared::UpdatableFile>> m_failed;
};

// The address the base address redirects to, itself when it does not, nothing when the HEAD
// request fails. Blocks the calling thread.
[[nodiscard]] fundamentals::Optional<std::string> resolveBaseUriRedirect(
    http::RequestSender& sender, const std::string& baseUri);

} // namespace zel::updater_components
