#pragma once

#include "zel/configuration/ExecutableDescription.h"
#include "zel/configuration/GameEdition.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameDetector.h"
#include "zel/game_handling/GameLauncher.h"
#include "zel/launcher_application/NonInitialLaunchFile.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::desktop_start {
class DesktopStarter;
}

namespace zel::launcher_application {

// One launcher and one detector per store.
struct StoreIntegration {
    std::vector<std::unique_ptr<game_handling::GameLauncher>> launchers;
    std::vector<std::unique_ptr<game_handling::GameDetector>> detectors;
};

// The stores of an initial game on the platform: only Steam for a Steam installation, every store
// otherwise. The starter must outlive what is made. gameDirectory may be empty (the current
// folder). Reads the store clients' records once; the EA app's file may be written.
[[nodiscard]] StoreIntegration makeStoreIntegration(const fundamentals::SupportedPlatform& platform,
    const QString& gameDirectory, const environment::ZelGameId& initialGameId,
    ::platform::desktop_start::DesktopStarter& starter);

namespace internals {
struct DetectionLink;
}

// Finds the maker's games installed through every store, launches those that are not the initial
// game through their store, and tells which edition of the initial game is installed. Main
// thread; the detection runs the stores' detectors on threads of their own and hands the result
// back to the main thread once all of them have answered, so a store that hangs freezes nothing.
class GameHandler : public QObject {
    Q_OBJECT

public:
    // The stores of makeStoreIntegration with the system's desktop, the record in the launcher's
    // configuration folder.
    GameHandler(QString gameDirectory, fundamentals::SupportedPlatform platform, environment::ZelGameId initialGameId,
        std::set<configuration::GameEdition> editions, QObject* parent);
    GameHandler(QString gameDirectory, fundamentals::SupportedPlatform platform,
        std::set<configuration::GameEdition> editions, StoreIntegration stores, NonInitialLaunchFile launchRecord,
        QObject* parent);
    ~GameHandler() override;
    GameHandler(const GameHandler&) = delete;
    GameHandler& operator=(const GameHandler&) = delete;

    // Starts every detector at once and returns; once all have answered, gamesDetected is emitted
    // with what was found on the main thread's event loop (never after the handler is gone). A
    // detector that fails leaves only its own platform out.
    void detectGames();

    // Throws TracedError when no launcher serves the platform.
    [[nodiscard]] game_handling::GameLauncher& launcherForPlatform(
        const fundamentals::SupportedPlatform& platform) const;

    // The last edition, by name, whose DLC folders all exist in the game folder; empty when none.
    [[nodiscard]] fundamentals::Optional<QString> installedEdition() const;

    // The result of the last detection; empty before the first.
    [[nodiscard]] const game_handling::DetectedGames& detectedGames() const noexcept { return m_detectedGames; }

signals:
    void gamesDetected(const zel::game_handling::DetectedGames& detected);
    void launchFailed(const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void launchSucceeded(const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game,
        const zel::fundamentals::Optional<zel::configuration::ExecutableDescription>& executable);

public slots:
    void onLaunchNonInitialGame(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void onLaunchGrimoval3ModsEditor();

private:
    friend struct internals::DetectionLink;

    void launchModsEditorOn(const fundamentals::SupportedPlatform& platform);
    // Main thread.
    void finishDetection(game_handling::DetectedGames detected);

    fundamentals::SupportedPlatform m_platform;
    QString m_gameDirectory;
    std::vector<std::unique_ptr<game_handling::GameLauncher>> m_launchers;
    // Shared with the detection threads, so that a detector that answers after the handler is gone
    // still has its object.
    std::vector<std::shared_ptr<game_handling::GameDetector>> m_detectors;
    // Written and read on the main thread only: the detection threads gather their answers under
    // the detection's own lock and hand the whole result over through the link, so no lock here.
    game_handling::DetectedGames m_detectedGames;
    // Edition name to its DLCs, each with its folder relative to the game folder.
    std::map<QString, configuration::GameEdition::Dlcs> m_editions;
    NonInitialLaunchFile m_launchRecord;
    // How the detection threads reach the handler; cut in the destructor.
    std::shared_ptr<internals::DetectionLink> m_detectionLink;
};

} // namespace zel::launcher_application
