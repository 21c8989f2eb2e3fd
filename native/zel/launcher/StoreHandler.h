#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <QtCore/QObject>

namespace zel::steam_sdk {
class SteamApiUtils;
}

namespace zel::launcher {

// Opens the store page of a game or DLC. Not part of this program yet: every request fails.
// Main thread.
class StoreHandler : public QObject {
    Q_OBJECT

public:
    // The Steam utilities (not owned) only when the Steam API runs.
    StoreHandler(steam_sdk::SteamApiUtils* steamApiUtils, QObject* parent)
        : QObject(parent)
        , m_steamApiUtils(steamApiUtils)
    {
    }

    [[nodiscard]] steam_sdk::SteamApiUtils* steamApiUtils() const noexcept { return m_steamApiUtils; }

signals:
    void openStoreFinished(bool wasSuccessful);

public slots:
    void onOpenGameStorePage(const zel::fundamentals::SupportedPlatform&, const zel::environment::ZelGameId&)
    {
        emit openStoreFinished(false);
    }
    void onOpenDlcStorePage(const zel::fundamentals::SupportedPlatform&, const zel::environment::ZelDlcId&)
    {
        emit openStoreFinished(false);
    }

private:
    steam_sdk::SteamApiUtils* m_steamApiUtils;
};

} // namespace zel::launcher
