#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

namespace zel::game_handling {

// Opens one store's page of a game or a DLC. Runs on the main thread; a std::exception means
// the page could not be opened.
class GamePurchaser {
public:
    virtual ~GamePurchaser() = default;

    virtual void openDlcStorePage(const environment::ZelDlcId& dlcId) = 0;
    virtual void openGameStorePage(const environment::ZelGameId& gameId) = 0;
    [[nodiscard]] virtual fundamentals::SupportedPlatform platform() const = 0;

protected:
    GamePurchaser() = default;
    GamePurchaser(const GamePurchaser&) = default;
    GamePurchaser& operator=(const GamePurchaser&) = default;
};

} // namespace zel::game_handling
