/*
 * Defines the download interface's destructor out of line, outside the header.
 */
#include "zel/updater_shared/IFileDownloadClient.h"

namespace zel::updater_shared {

IFileDownloadClient::~IFileDownloadClient() = default;

} // namespace zel::updater_shared
