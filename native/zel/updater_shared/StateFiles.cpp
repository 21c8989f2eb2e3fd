#include "zel/updater_shared/StateFiles.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/logging/Logging.h"

namespace zel::updater_shared {

StateFiles::StateFiles(const std::string& folder)
    : m_directory(folder)
    , m_stateFile(m_directory / "version.update.json")
    , m_legacyStateFile(m_directory / "version.update")
    , m_inProgressFile(m_legacyStateFile.text() + ".in-progress")
{
    logging::logDebug("State file directory: {}.", m_directory.text());
}

void StateFiles::deleteStateFiles() const
{
    logging::logDebug("Deleting state file.");
    file_system::deleteFile(m_legacyStateFile);
    file_system::deleteFile(m_stateFile);
}

} // namespace zel::updater_shared
