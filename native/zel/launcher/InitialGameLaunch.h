#pragma once

#include "zel/configuration/ExecutableDescription.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/launcher_application/SdkArgumentAdjustors.h"

#include <QtCore/QObject>

#include <cstdint>
#include <functional>

class QSettings;

namespace zel::launcher_application {
class GameLaunchController;
}
namespace zel::scheduling {
class OperationExecutor;
}
namespace zel::zelmod_handling {
class ModsDetector;
class ModsManager;
} // namespace zel::zelmod_handling

namespace zel::launcher {

// What the application does between a launch request and the controller: the store's argument
// adjustment on the application executor, and for Vantor 3104 the mods deployment that a launch
// with mods waits for; the mods switches per user and game in launcher.ini. The application's
// slots of the same names call these; the mods controllers' results arrive through
// connectInitialGameLaunch (InitialGameLaunchWiring.h). Main thread.
class InitialGameLaunch : public QObject {
    Q_OBJECT

public:
    struct Parts {
        fundamentals::SupportedPlatform platform;
        environment::ZelGameId initialGameId;
        launcher_application::GameLaunchController* controller = nullptr;
        zelmod_handling::ModsDetector* modsDetector = nullptr;
        zelmod_handling::ModsManager* modsManager = nullptr;
        // Runs the adjustment; pumped on the main thread.
        scheduling::OperationExecutor* executor = nullptr;
        // launcher.ini.
        QSettings* settings = nullptr;
        std::function<std::uint64_t()> userIdProvider;
        std::function<bool()> isOnSteamDeck;
        // launcher_application::createSdkArgumentAdjustor unless given.
        launcher_application::SdkArgumentAdjustorFactory adjustorFactory;
    };

    // Every pointer of the parts must outlive this object.
    InitialGameLaunch(Parts parts, QObject* parent);

    void onLaunchInitialGame(const configuration::ExecutableDescription& description);
    void continueInitialGameLaunch(const configuration::ExecutableDescription& description);
    // True when the launch now waits for the deployment that this call started (or that runs).
    [[nodiscard]] bool shouldDelayVn31WithModsForLaunch(const configuration::ExecutableDescription& description);

    void onModsEnabledChangeRequested(const environment::ZelGameId& gameId, bool isEnabled);
    void onModsDeployAbortRequested();
    void onModsFound();
    void onDeploySucceeded();
    void onDeployFailed();

signals:
    void modsEnabledChanged(
        const zel::environment::ZelGameId& gameId, const zel::fundamentals::Optional<bool>& isEnabled);
    void performDelayedLaunch();
    void launchFailed(const zel::fundamentals::SupportedPlatform& sp, const zel::environment::ZelGameId& rgi);

private:
    // Main thread, in the adjustment's success callback.
    void applyArgumentChanges(
        const game_handling::ArgumentChanges& changes, const configuration::ExecutableDescription& description);
    [[nodiscard]] bool storedModsSwitch();
    void storeModsSwitch(bool enabled);
    [[nodiscard]] bool isVantor() const;

    Parts m_parts;
};

} // namespace zel::launcher
