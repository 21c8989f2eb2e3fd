/*
 * Finds installed games with one detector per store and launches them through the launcher of the
 * matching platform. makeStoreIntegration chooses both sets, and detectGames runs the detectors in
 * parallel and keeps the result in m_detectedGames. onLaunchGrimoval3ModsEditor searches that
 * result, so detection has to run before it. onLaunchNonInitialGame needs no detection, but leaves
 * a JSON record of the launch, which is removed again when the launch fails. installedEdition
 * stands apart and judges only by the DLC folders on disk.
 */
#include "zel/launcher/GameHandler.h"

#include "zel/configuration/LauncherConfiguration.h"
#include "zel/ea_handling/EaDetector.h"
#include "zel/ea_handling/EaGameDirectories.h"
#include "zel/ea_handling/EaLauncher.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/epic_handling/EpicDetector.h"
#include "zel/epic_handling/EpicLauncher.h"
#include "zel/epic_handling/EpicManifest.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/TextFormatters.h"
#include "zel/json/JsonFiles.h"
#include "zel/logging/Logging.h"
#include "zel/niv_handling/NivDetector.h"
#include "zel/niv_handling/NivLauncher.h"
#include "zel/origin_handling/OriginDetector.h"
#include "zel/origin_handling/OriginLauncher.h"
#include "zel/steam_handling/SteamDetector.h"
#include "zel/steam_handling/SteamLauncher.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <Poco/JSON/Object.h>
#include <QtCore/QDir>
#include <QtCore/QSettings>

#include <fmt/format.h>

#include <future>
#include <mutex>

namespace zel::launcher {
namespace {

const std::string launchRecordFileName = "non-initial-launch.json";

// Rethrows the exception, because an exception_ptr gives no direct access to what it holds. Must
// not be called with a null pointer, which std::rethrow_exception does not allow.
std::string exceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// An empty directory is passed on as no value instead of an empty path, which leaves the choice of
// folder to configuration::gameFolder.
file_system::Path gameFolderOf(const QString& gameDirectory)
{
    return configuration::gameFolder(gameDirectory.isEmpty()
            ? fundamentals::Optional<std::string>()
            : fundamentals::Optional<std::string>(gameDirectory.toStdString()));
}

} // namespace

NonInitialLaunchFile::NonInitialLaunchFile(std::string path)
    : m_path(std::move(path))
{
}

NonInitialLaunchFile NonInitialLaunchFile::inConfigurationFolder()
{
    return NonInitialLaunchFile(QDir(environment::launcherConfigDirectory())
                                    .filePath(QString::fromStdString(launchRecordFileName))
                                    .toStdString());
}

// Replaces any earlier record. The result of the deletion is ignored, since having no earlier
// record is no error. Throws TracedError when the new file cannot be written;
// onLaunchNonInitialGame logs that and launches all the same.
void NonInitialLaunchFile::write(
    const environment::ZelGameId& gameId, const fundamentals::SupportedPlatform& platform) const
{
    (void)file_system::deleteFileOrDirectory(m_path);
    Poco::JSON::Object record(Poco::JSON_PRESERVE_KEY_ORDER);
    record.set("gameId", gameId.text().toStdString());
    record.set("platform", platform.value());
    if (!json::writeFile(record, m_path, true)) {
        throw error_handling::TracedError(fmt::format("Failed to serialize JSON file '{}'.", m_path));
    }
}

void NonInitialLaunchFile::remove() const
{
    (void)file_system::deleteFileOrDirectory(m_path);
}

// On Steam only the Steam launcher and detector are made; any other platform gets those of all
// five stores. The game directory and the initial game matter only to the EA detector, so they go
// unused on Steam.
StoreIntegration makeStoreIntegration(const fundamentals::SupportedPlatform& platform, const QString& gameDirectory,
    const environment::ZelGameId& initialGameId, ::platform::desktop_start::DesktopStarter& starter)
{
    StoreIntegration stores;
    if (platform == fundamentals::platforms::steam) {
        stores.launchers.push_back(std::make_unique<steam_handling::SteamLauncher>(starter));
        stores.detectors.push_back(std::make_unique<steam_handling::SteamDetector>());
        return stores;
    }
    stores.launchers.push_back(std::make_unique<epic_handling::EpicLauncher>(starter));
    stores.launchers.push_back(std::make_unique<origin_handling::OriginLauncher>(starter));
    stores.launchers.push_back(std::make_unique<steam_handling::SteamLauncher>(starter));
    stores.launchers.push_back(
        std::make_unique<niv_handling::NivLauncher>(niv_handling::findClientExecutable(), starter));
    stores.launchers.push_back(std::make_unique<ea_handling::EaLauncher>(starter));

    const auto epicManifest = epic_handling::defaultManifestPath();
    // A missing manifest path is logged but does not end the setup: the detector is still added
    // and receives the empty value.
    if (!epicManifest.hasValue()) {
        logging::logDebug("Failed to get '{}' manifest path, games detection will be disabled for this platform.",
            fundamentals::platforms::epic.value());
    }
    stores.detectors.push_back(std::make_unique<epic_handling::EpicDetector>(epicManifest));
    stores.detectors.push_back(std::make_unique<origin_handling::OriginDetector>());
    stores.detectors.push_back(std::make_unique<steam_handling::SteamDetector>());
    stores.detectors.push_back(
        std::make_unique<niv_handling::NivDetector>(niv_handling::NivDetector::loadAllProducts({})));
    stores.detectors.push_back(std::make_unique<ea_handling::EaDetector>(ea_handling::storeGameDirectory(
        gameFolderOf(gameDirectory), platform, initialGameId, environment::launcherConfigDirectory())));
    return stores;
}

// The directory and the platform are copied, not moved, into the other constructor:
// makeStoreIntegration reads both in the same argument list, whose order of evaluation is
// unspecified, so it could otherwise see moved-from values. Nothing else in the list uses the
// editions, so they can be moved.
GameHandler::GameHandler(QString gameDirectory, fundamentals::SupportedPlatform platform,
    environment::ZelGameId initialGameId, std::set<configuration::GameEdition> editions, QObject* parent)
    : GameHandler(gameDirectory, platform, std::move(editions),
        makeStoreIntegration(platform, gameDirectory, initialGameId, ::platform::desktop_start::systemDesktopStarter()),
        NonInitialLaunchFile::inConfigurationFolder(), parent)
{
}

GameHandler::GameHandler(QString gameDirectory, fundamentals::SupportedPlatform platform,
    std::set<configuration::GameEdition> editions, StoreIntegration stores, NonInitialLaunchFile launchRecord,
    QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_gameDirectory(std::move(gameDirectory))
    , m_launchers(std::move(stores.launchers))
    , m_detectors(std::move(stores.detectors))
    , m_launchRecord(std::move(launchRecord))
{
    // Only the name and the DLC folders of an edition are kept, as the pairs that installedEdition
    // walks from the back.
    for (const configuration::GameEdition& edition : editions) {
        m_editions.emplace(edition.name(), edition.dlcs());
    }
}

GameHandler::~GameHandler() = default;

// Blocks until the slowest detector has ended. A store that was searched without a find has an
// entry with an empty set, while a store whose detector threw has no entry at all. The results are
// gathered in a local map and replace m_detectedGames in one step, so two runs are never mixed.
void GameHandler::detectGames()
{
    DetectedGames detected;
    std::mutex detectedMutex;

    std::vector<std::future<void>> tasks;
    tasks.reserve(m_detectors.size());
    for (const auto& detector : m_detectors) {
        game_handling::GameDetector* const current = detector.get();
        // The async policy forces a thread for each detector; the default one may defer the work
        // until wait() and so run the detectors one after another. The raw pointer and the
        // captured locals stay valid because the function waits for each task before it goes on.
        tasks.push_back(std::async(std::launch::async, [current, &detected, &detectedMutex] {
            const fundamentals::SupportedPlatform platform = current->platform();
            try {
                logging::logDebug("Detecting games on {}.", platform.value());
                std::set<environment::ZelGameId> games = current->detect();
                // Locked only after detect() has returned, so a slow store does not hold up the
                // others.
                const std::lock_guard lock(detectedMutex);
                detected.emplace(platform, std::move(games));
            } catch (...) {
                // Handled inside the task because wait(), unlike get(), does not rethrow: an
                // exception that left the lambda would vanish without a trace.
                logging::logWarning("Failed to detect installed games on the platform '{}'. {}", platform.value(),
                    exceptionText(std::current_exception()));
            }
        }));
    }
    for (auto& task : tasks) {
        task.wait();
    }

    {
        // The block releases the lock before the signal is emitted, so directly connected slots do
        // not run with it held.
        const std::lock_guard lock(detectedMutex);
        m_detectedGames = std::move(detected);
    }
    emit gamesDetected(m_detectedGames);
}

// Compares the platforms by their text and takes the first match. Throws TracedError when none
// matches, which on Steam is the case for any other platform, as only the Steam launcher is
// registered there. The launcher stays owned by this object.
game_handling::GameLauncher& GameHandler::launcherForPlatform(const fundamentals::SupportedPlatform& platform) const
{
    for (const auto& launcher : m_launchers) {
        if (launcher->platform().value() == platform.value()) {
            return *launcher;
        }
    }
    throw error_handling::TracedError(
        fmt::format("Failed to locate a registered launcher for the '{}' platform.", platform.value()));
}

// Goes through the editions from the last key to the first and returns the first one whose DLC
// folders all exist. With "A" needing no DLC and "B" needing one whose folder is absent, "B" is
// rejected and "A" returned. An edition without DLCs therefore matches whenever it is reached, and
// the result is empty only when each edition lacks a folder.
fundamentals::Optional<QString> GameHandler::installedEdition() const
{
    const file_system::Path gameFolder = gameFolderOf(m_gameDirectory);
    for (auto edition = m_editions.rbegin(); edition != m_editions.rend(); ++edition) {
        logging::logDebug("Checking for game edition '{}'.", edition->first);
        bool complete = true;
        for (const auto& [dlcId, folder] : edition->second) {
            const file_system::Path dlcFolder = gameFolder / folder;
            if (!file_system::directoryExists(dlcFolder.text())) {
                logging::logInformation("The DLC '{}' is not present at '{}'.", dlcId, dlcFolder);
                complete = false;
                break;
            }
            logging::logDebug("The DLC '{}' is present.", dlcId);
        }
        if (complete) {
            return edition->first;
        }
    }
    return {};
}

void GameHandler::onLaunchNonInitialGame(
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& game)
{
    try {
        game_handling::GameLauncher& launcher = launcherForPlatform(platform);
        // The record has its own try block so that a failed write costs only the record and not
        // the launch. It is written before the launch so that it is already in place when the game
        // starts.
        try {
            m_launchRecord.write(game, platform);
        } catch (const std::exception& error) {
            logging::logError("Failed to suppress launcher for '{}' on '{}': {}. ZELlauncher might be shown again.",
                game, platform.value(), error.what());
        }
        launcher.launch(game);
        emit launchSucceeded(platform, game, {});
    } catch (const std::exception& error) {
        logging::logError("Failure launching non-initial game. {}", error.what());
        // Also reached when no launcher was found and nothing was written yet; a record left by an
        // earlier launch is then removed too.
        m_launchRecord.remove();
        emit launchFailed(platform, game);
    }
}

// Prefers the launcher's own platform, then takes the first other one, in map order, that has the
// editor. Failures are only logged; no signal tells the caller.
void GameHandler::onLaunchGrimoval3ModsEditor()
{
    const auto& editor = environment::game_ids::grimoval3ModsEditor;
    const auto own = m_detectedGames.find(m_platform);
    // No entry means that detection has not run or gave no result for this platform. The other
    // platforms are not searched in that case, unlike when the entry exists but lacks the editor.
    if (own == m_detectedGames.end()) {
        logging::logError("Failure while launching Grimoval3 ModsEditor. {}", "invalid map<K, T> key");
        return;
    }
    try {
        if (own->second.contains(editor)) {
            launchModsEditorOn(m_platform);
            return;
        }
        logging::logInformation(
            "Grimoval3 ModsEditor not installed on {} platform. Looking on other platforms.", m_platform.value());
        for (const auto& [platform, games] : m_detectedGames) {
            if (games.contains(editor)) {
                launchModsEditorOn(platform);
                return;
            }
        }
        logging::logError("Cannot find installed Grimoval3 ModsEditor on any platform.");
    } catch (const std::exception& error) {
        logging::logError("Failure while launching Grimoval3 ModsEditor. {}", error.what());
    }
}

// Lets the exceptions of the lookup and the launch pass to onLaunchGrimoval3ModsEditor, which logs
// them.
void GameHandler::launchModsEditorOn(const fundamentals::SupportedPlatform& platform)
{
    logging::logInformation("Launching Grimoval3 ModsEditor on {} platform.", platform.value());
    launcherForPlatform(platform).launch(environment::game_ids::grimoval3ModsEditor);
}

} // namespace zel::launcher
