/*
 * Picks the launch-argument adjustor for a platform by comparing it with the epic and steam
 * constants in turn. A platform that matches neither still gets an object, so callers need no null
 * check.
 */
#include "zel/launcher_application/SdkArgumentAdjustors.h"

#include "zel/epic_handling/EpicArgumentAdjustor.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/steam_handling/SteamArgumentAdjustor.h"

namespace zel::launcher_application {
namespace {

// Null object for other platforms: it declines adjustment and its two lists are empty, so a caller
// that skips shouldAdjustArguments still changes nothing.
class UnknownArgumentAdjustor : public game_handling::SdkArgumentAdjustor {
public:
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override { return fundamentals::platforms::unknown; }
    [[nodiscard]] bool shouldAdjustArguments() const override { return false; }
    [[nodiscard]] QStringList argumentsToAdd() const override { return {}; }
    [[nodiscard]] QStringList argumentsToRemove() const override { return {}; }
};

} // namespace

std::unique_ptr<game_handling::SdkArgumentAdjustor> createSdkArgumentAdjustor(
    const fundamentals::SupportedPlatform& platform, bool isOnSteamDeck)
{
    if (platform == fundamentals::platforms::epic) {
        return std::make_unique<epic_handling::EpicArgumentAdjustor>();
    }
    if (platform == fundamentals::platforms::steam) {
        // Only the Steam adjustor takes the Steam Deck flag; for other platforms it has no effect.
        return std::make_unique<steam_handling::SteamArgumentAdjustor>(isOnSteamDeck);
    }
    return std::make_unique<UnknownArgumentAdjustor>();
}

} // namespace zel::launcher_application
