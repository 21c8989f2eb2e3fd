/*
 * Asks every store's detector for installed games on threads of its own, gathers the answers into
 * one result and brings it to the main thread, where it serves the launching of games. Each
 * detection run has a shared counter object that the threads answer into; the last answer passes
 * the result to a link holding the handler's address, which queues the call that stores it and
 * emits gamesDetected. The link is the only state the threads and the handler share, and the
 * destructor clears it under its mutex. Launch requests pick a store's launcher by platform and
 * turn exceptions into log lines, and for non-initial games also into signals.
 */
#include "zel/launcher_application/GameHandler.h"

#include "zel/configuration/LauncherConfiguration.h"
#include "zel/ea_handling/EaDetector.h"
#include "zel/ea_handling/EaGameDirectories.h"
#include "zel/ea_handling/EaLauncher.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/epic_handling/EpicDetector.h"
#include "zel/epic_handling/EpicLauncher.h"
#include "zel/epic_handling/EpicManifest.h"
#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/niv_handling/NivDetector.h"
#include "zel/niv_handling/NivLauncher.h"
#include "zel/origin_handling/OriginDetector.h"
#include "zel/origin_handling/OriginLauncher.h"
#include "zel/steam_handling/SteamDetector.h"
#include "zel/steam_handling/SteamLauncher.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <QtCore/QMetaObject>
#include <QtCore/QSettings>

#include <fmt/format.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace zel::launcher_application {
namespace {

// Rethrows the stored exception to get at its message, since an exception_ptr gives no other
// access to it. The pointer must not be null; both uses pass std::current_exception() from inside
// a catch block.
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

// An empty directory is passed on as an absent value, not as an empty path, so that
// configuration::gameFolder can tell "not given" from a given folder.
file_system::Path gameFolderOf(const QString& gameDirectory)
{
    return configuration::gameFolder(gameDirectory.isEmpty()
            ? fundamentals::Optional<std::string>()
            : fundamentals::Optional<std::string>(gameDirectory.toStdString()));
}

} // namespace

namespace internals {

// The handler as the detection threads see it: its address while it lives.
struct DetectionLink {
    // Hands the result to the handler's thread, unless the handler is gone. Posting under the lock
    // keeps the handler alive until the call is queued; a call still queued when the handler is
    // destroyed is dropped with it.
    void deliver(game_handling::DetectedGames detected)
    {
        const std::lock_guard lock(mutex);
        if (handler == nullptr) {
            return;
        }
        // The queued connection makes the call wait for the event loop even when deliver runs on
        // the handler's own thread, so detectGames returns before gamesDetected is emitted. The
        // handler is also the context object, which ties the queued call to its lifetime and makes
        // the raw pointer in the capture usable. The lambda is mutable so that the result can be
        // moved on instead of copied.
        QMetaObject::invokeMethod(
            handler,
            [target = handler, result = std::move(detected)]() mutable { target->finishDetection(std::move(result)); },
            Qt::QueuedConnection);
    }

    // Guards handler: the destructor clears it on the main thread while a detection thread may be
    // delivering.
    std::mutex mutex;
    GameHandler* handler = nullptr;
};

} // namespace internals

namespace {

// One run of every detector: what was found so far and how many have yet to answer. Any thread.
class Detection {
public:
    // The count must equal the number of calls to answer that will follow, and be at least one:
    // delivery happens only when an answer brings it to zero.
    Detection(std::shared_ptr<internals::DetectionLink> link, std::size_t detectorCount)
        : m_link(std::move(link))
        , m_pending(detectorCount)
    {
    }

    // The first answer for a platform wins; the last answer delivers.
    void answer(
        const fundamentals::SupportedPlatform& platform, fundamentals::Optional<std::set<environment::ZelGameId>> found)
    {
        // Declared outside the locked block so that the result survives the end of the lock.
        game_handling::DetectedGames complete;
        {
            const std::lock_guard lock(m_mutex);
            // A detector that failed adds no entry, while one that found nothing adds an empty
            // set; onLaunchGrimoval3ModsEditor treats the two differently.
            if (found.hasValue()) {
                m_detected.emplace(platform, std::move(found.value()));
            }
            // Counting down under the lock lets exactly one answer see zero. With five detectors
            // the count goes 5, 4, 3, 2, 1, 0, and only the fifth answer goes on to deliver,
            // whichever store it comes from.
            if (--m_pending != 0) {
                return;
            }
            complete = std::move(m_detected);
        }
        // With m_mutex already released, the link's mutex is never taken while this one is held,
        // so the two cannot deadlock.
        m_link->deliver(std::move(complete));
    }

private:
    const std::shared_ptr<internals::DetectionLink> m_link;
    // Guards m_detected and m_pending, which every detection thread updates with its answer; the
    // complete result leaves the lock before it is delivered.
    std::mutex m_mutex;
    game_handling::DetectedGames m_detected;
    std::size_t m_pending;
};

void logDetectionFailure(const fundamentals::SupportedPlatform& platform, const std::exception_ptr& error)
{
    logging::logWarning(
        "Failed to detect installed games on the platform '{}'. {}", platform.value(), exceptionText(error));
}

// Runs on a thread of its own.
void runDetector(game_handling::GameDetector& detector, Detection& detection)
{
    const fundamentals::SupportedPlatform platform = detector.platform();
    fundamentals::Optional<std::set<environment::ZelGameId>> found;
    try {
        logging::logDebug("Detecting games on {}.", platform.value());
        found = detector.detect();
    } catch (...) {
        logDetectionFailure(platform, std::current_exception());
    }
    // Outside the try block, so that a detector that threw is counted as well; otherwise one
    // failure would keep the whole result from being delivered.
    detection.answer(platform, std::move(found));
}

} // namespace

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
    if (!epicManifest.hasValue()) {
        logging::logDebug("Failed to get '{}' manifest path, games detection will be disabled for this platform.",
            fundamentals::platforms::epic.value());
    }
    // Made even without a manifest path; the detector receives the empty value and still gives its
    // answer like the others.
    stores.detectors.push_back(std::make_unique<epic_handling::EpicDetector>(epicManifest));
    stores.detectors.push_back(std::make_unique<origin_handling::OriginDetector>());
    stores.detectors.push_back(std::make_unique<steam_handling::SteamDetector>());
    stores.detectors.push_back(
        std::make_unique<niv_handling::NivDetector>(niv_handling::NivDetector::loadAllProducts({})));
    stores.detectors.push_back(std::make_unique<ea_handling::EaDetector>(ea_handling::storeGameDirectory(
        gameFolderOf(gameDirectory), platform, initialGameId, environment::launcherConfigDirectory())));
    return stores;
}

// The directory and the platform are copied into the delegated constructor, not moved, because
// makeStoreIntegration reads them in the same argument list and the order of evaluation is not
// fixed. The editions are used once and can be moved.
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
    , m_detectors(std::make_move_iterator(stores.detectors.begin()), std::make_move_iterator(stores.detectors.end()))
    , m_launchRecord(std::move(launchRecord))
    , m_detectionLink(std::make_shared<internals::DetectionLink>())
{
    m_detectionLink->handler = this;
    // Keyed by name, the editions end up sorted, which installedEdition relies on. For two
    // editions of the same name the first one stays.
    for (const configuration::GameEdition& edition : editions) {
        m_editions.emplace(edition.name(), edition.dlcs());
    }
}

GameHandler::~GameHandler()
{
    // Detectors still running answer into nothing; they are not waited for, since one may never answer.
    const std::lock_guard lock(m_detectionLink->mutex);
    // The lock ends with this body, before the members are destroyed, so the mutex is still there
    // to be unlocked even if the handler holds the last reference to the link.
    m_detectionLink->handler = nullptr;
}

void GameHandler::detectGames()
{
    // Without detectors nobody would ever answer, so the empty result is delivered directly and
    // gamesDetected is still emitted.
    if (m_detectors.empty()) {
        m_detectionLink->deliver({});
        return;
    }
    // The full count is set before the first thread starts, so a quick detector cannot bring it to
    // zero while others are yet to be started. Each thread holds a reference, which keeps the
    // object alive until the last one is done.
    const auto detection = std::make_shared<Detection>(m_detectionLink, m_detectors.size());
    for (const auto& detector : m_detectors) {
        try {
            // Detached: a hung store must hold neither this thread nor the handler's destruction.
            std::thread(error_handling::withAlternateSignalStack([detector, detection] {
                runDetector(*detector, *detection);
            })).detach();
        } catch (const std::system_error&) {
            logDetectionFailure(detector->platform(), std::current_exception());
            // A thread that could not be started answers from here with nothing found, to keep the
            // count right; if it is the last to answer, this call delivers the result.
            detection->answer(detector->platform(), {});
        }
    }
}

void GameHandler::finishDetection(game_handling::DetectedGames detected)
{
    // Stored before the signal, so that a slot that reads detectedGames() or starts the mods
    // editor already sees the new result. It replaces the former one as a whole.
    m_detectedGames = std::move(detected);
    emit gamesDetected(m_detectedGames);
}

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

fundamentals::Optional<QString> GameHandler::installedEdition() const
{
    const file_system::Path gameFolder = gameFolderOf(m_gameDirectory);
    // Goes from the last name to the first: with editions "A" and "B" both complete, "B" is
    // returned. An edition without DLCs counts as complete, so it matches as soon as it is
    // reached.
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
        // A record that cannot be written is only logged and the launch goes ahead. It is written
        // before the launch so that it is in place when the game starts.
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
        // Takes back the record of a launch that did not happen. This also runs when no launcher
        // was found and nothing had been written.
        m_launchRecord.remove();
        emit launchFailed(platform, game);
    }
}

void GameHandler::onLaunchGrimoval3ModsEditor()
{
    const auto& editor = environment::game_ids::grimoval3ModsEditor;
    // The initial game's own platform comes first. With no entry for it, as before the first
    // detection, the search ends here; an entry that lacks the editor leads on to the other
    // platforms.
    const auto own = m_detectedGames.find(m_platform);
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

// Exceptions from the lookup or the launch pass to the caller, which logs them; unlike for other
// games, no launch signal is emitted.
void GameHandler::launchModsEditorOn(const fundamentals::SupportedPlatform& platform)
{
    logging::logInformation("Launching Grimoval3 ModsEditor on {} platform.", platform.value());
    launcherForPlatform(platform).launch(environment::game_ids::grimoval3ModsEditor);
}

} // namespace zel::launcher_application
