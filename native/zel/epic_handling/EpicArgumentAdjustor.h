#pragma once

#include "zel/game_handling/SdkArgumentAdjustor.h"

#include <functional>
#include <string>

namespace zel::epic_handling {

// Hands the initial game the Epic user's refresh token in place of the Epic launcher's
// authentication arguments. The game needs the token, so it stays in the game's command line;
// log lines show it only shortened (loggableArgument).
class EpicArgumentAdjustor : public game_handling::SdkArgumentAdjustor {
public:
    // Gives the refresh token, empty on failure, never throws; by default the Epic SDK's.
    using RefreshTokenSource = std::function<std::string()>;

    explicit EpicArgumentAdjustor(RefreshTokenSource refreshTokenSource = {});

    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;
    [[nodiscard]] bool shouldAdjustArguments() const override { return true; }
    // Blocks while the Epic login runs (up to 30 seconds): never on the main thread.
    [[nodiscard]] QStringList argumentsToAdd() const override;
    [[nodiscard]] QStringList argumentsToRemove() const override;

private:
    RefreshTokenSource m_refreshTokenSource;
};

} // namespace zel::epic_handling
