/*
 * Goes through the subfolders of the local-content folder, turns each manifest's file name into an
 * offer id, and keeps the games whose offer is known and whose manifest names an installed state.
 * Each hit is also stored in the process-wide offer id table that launching reads, so detection
 * has to come before a launch.
 */
#include "zel/origin_handling/OriginDetector.h"

#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/origin_handling/OriginFolders.h"
#include "zel/origin_handling/OriginOfferIds.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

namespace zel::origin_handling {

namespace {

// Every subfolder, those whose names start with a dot too; none when the folder is absent.
std::vector<file_system::Path> subfoldersOf(const file_system::Path& folder)
{
    std::vector<file_system::Path> subfolders;
    // Without NoDotAndDotDot the iterator would also yield the folder itself and its parent as
    // places to search.
    QDirIterator iterator(QString::fromStdString(folder.text()), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    while (iterator.hasNext()) {
        subfolders.emplace_back(iterator.next().toStdString());
    }
    return subfolders;
}

} // namespace

OriginDetector::OriginDetector()
    : m_localContent(localContentPath())
{
}

std::set<environment::ZelGameId> OriginDetector::detect()
{
    const std::string& platformName = fundamentals::platforms::origin.value();
    std::set<environment::ZelGameId> detected;
    for (const file_system::Path& offerFolder : subfoldersOf(m_localContent)) {
        for (const file_system::Path& manifest : findManifestFiles(offerFolder)) {
            const QString offerId
                = offerIdOfManifestName(QFileInfo(QString::fromStdString(manifest.text())).fileName());
            const fundamentals::Optional<environment::ZelGameId> gameId = gameIdForOfferId(offerId);
            // The id is tested first so that manifests of unknown offers are not read:
            // isGameInstalled throws on a state it does not know, which would end the detection
            // over a foreign game.
            if (!gameId.hasValue() || !isGameInstalled(manifest)) {
                continue;
            }
            logging::logDebug("Detected {} game '{}'.", platformName, gameId.value());
            logging::logDebug("Memorizing that '{}' game id maps to '{}' app id.", gameId.value(), offerId);
            // When two offers of one game are installed, the set holds the game once and the table
            // keeps the offer visited last.
            rememberDetectedOfferId(gameId.value(), offerId);
            detected.insert(gameId.value());
        }
    }
    if (detected.empty()) {
        logging::logDebug("No games detected for platform '{}'.", platformName);
    }
    return detected;
}

fundamentals::SupportedPlatform OriginDetector::platform() const
{
    return fundamentals::platforms::origin;
}

} // namespace zel::origin_handling
