#pragma once

#include "zel/game_handling/SdkArgumentAdjustor.h"

namespace zel::steam_handling {

// Tells the initial game that it runs on a Steam Deck.
class SteamArgumentAdjustor : public game_handling::SdkArgumentAdjustor {
public:
    explicit SteamArgumentAdjustor(bool onSteamDeck) noexcept
        : m_onSteamDeck(onSteamDeck)
    {
    }

    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;
    [[nodiscard]] bool shouldAdjustArguments() const override { return m_onSteamDeck; }
    // Does not look at the flag: the caller asks only when shouldAdjustArguments is true.
    [[nodiscard]] QStringList argumentsToAdd() const override;
    [[nodiscard]] QStringList argumentsToRemove() const override { return {}; }

private:
    bool m_onSteamDeck;
};

} // namespace zel::steam_handling
