/*
 * Checks the game folder for a mods folder with content and for the modding tool, and announces by
 * signal whether both were found.
 */
#include "zel/zelmod_handling/ModsDetector.h"

#include "zel/file_system/FileOperations.h"
#include "zel/logging/Logging.h"
#include "zel/zelmod_handling/ModsManager.h"

namespace zel::zelmod_handling {

ModsDetector::ModsDetector(QString gameDirectory, QObject* parent)
    : QObject(parent)
    , m_root(gameDirectory.toStdString())
{
}

void ModsDetector::detect()
{
    const std::string root = modsGameFolder(m_root);
    const bool hasMods = !file_system::isDirectoryEmpty(root + "/mods");
    const bool hasTool = file_system::fileExists(root + "/tools/zelmod/bin/zelMod.exe");
    // Stored before either signal goes out, so a slot that reads detectionResult sees this run's
    // answer.
    m_modsFound = hasMods && hasTool;
    logging::logInformation("Mods were found: {}.", m_modsFound.value());
    if (m_modsFound.value()) {
        emit modsFound();
    } else {
        emit modsNotFound();
    }
}

} // namespace zel::zelmod_handling
