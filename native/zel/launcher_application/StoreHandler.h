#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/game_handling/GamePurchaser.h"

#include <QtCore/QObject>

#include <memory>
#include <vector>

namespace platform::desktop_start {
class DesktopStarter;
}
namespace platform::steam_sdk {
class SteamSdk;
}
namespace zel::steam_sdk {
class SteamApiUtils;
}

namespace zel::launcher_application {

// Opens the store page of a game or DLC on Steam or the Epic Games Store, the store the page
// names. Every request ends in one openStoreFinished before the slot returns. Main thread.
class StoreHandler : public QObject {
    Q_OBJECT

public:
    // The Steam utilities (not owned) only when the Steam API runs; the system's Steam SDK and
    // desktop.
    StoreHandler(steam_sdk::SteamApiUtils* steamApiUtils, QObject* parent);
    // The SDK and the starter must outlive the handler. Without the Steam friends interface the
    // Steam pages open through the store's address, as without the utilities.
    StoreHandler(steam_sdk::SteamApiUtils* steamApiUtils, ::platform::steam_sdk::SteamSdk& steamSdk,
        ::platform::desktop_start::DesktopStarter& starter, QObject* parent);
    ~StoreHandler() override;
    StoreHandler(const StoreHandler&) = delete;
    StoreHandler& operator=(const StoreHandler&) = delete;

    [[nodiscard]] steam_sdk::SteamApiUtils* steamApiUtils() const noexcept { return m_steamApiUtils; }

signals:
    void openStoreFinished(bool wasSuccessful);

public slots:
    void onOpenGameStorePage(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelGameId& game);
    void onOpenDlcStorePage(
        const zel::fundamentals::SupportedPlatform& platform, const zel::environment::ZelDlcId& dlc);

private:
    [[nodiscard]] game_handling::GamePurchaser* purchaserFor(const fundamentals::SupportedPlatform& platform) const;

    steam_sdk::SteamApiUtils* m_steamApiUtils;
    std::vector<std::unique_ptr<game_handling::GamePurchaser>> m_purchasers;
};

} // namespace zel::launcher_application
