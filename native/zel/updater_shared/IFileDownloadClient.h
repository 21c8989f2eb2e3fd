#pragma once

#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zel::updater_shared {

class UpdatableFile;

// Downloads single files of a component into its download folder.
class IFileDownloadClient : public QObject {
    Q_OBJECT

public:
    using FileCallback = std::function<void(const std::shared_ptr<UpdatableFile>&)>;

    // Progress is counted for a file downloaded in this mode.
    static constexpr int countProgressMode = 1;

    ~IFileDownloadClient() override;

    // Starts the download and returns at once. Every call that returns ends in exactly one of the
    // callbacks (none after an abort when no aborted callback is given), called on another thread
    // once the response is complete.
    virtual void download(const std::string& baseAddress, const std::string& destinationFolder,
        const std::shared_ptr<UpdatableFile>& file, int mode, FileCallback onSuccess, FileCallback onFailure,
        FileCallback onAborted)
        = 0;
    // Marks every download in flight as aborted; their aborted callbacks follow.
    virtual void abort() = 0;

signals:
    // The manifest size of a file that became available.
    void downloadedBytes(std::uint64_t bytes);

protected:
    IFileDownloadClient() = default;
};

} // namespace zel::updater_shared
