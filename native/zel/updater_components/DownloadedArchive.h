#pragma once

#include "zel/updater_components/UpdateFileDownloader.h"

#include <QtCore/QByteArray>

namespace zel::updater_components {

// Unpacks the archive's one entry to the file's path under the destination folder. The archive
// must hold exactly one entry, named as the file's last path segment, of at most the file's size;
// its bytes are written to the checked path only. The file takes the mode the entry records, else
// 0644; the updater and the launcher are always executable. The file keeps the digests of the bytes
// written as its written copy's. False, with the reason logged and a partial file removed, when any
// of that fails.
[[nodiscard]] bool decompressDownloadedFile(const UpdateFileDownloader::DownloadTask& task, const QByteArray& body);

} // namespace zel::updater_components
