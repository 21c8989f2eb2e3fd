#include "zel/launcher/WindowIcon.h"

// Resources compiled into a static library are registered by hand; at static initialisation, so
// that they are there before the program's main runs.
static int registerWindowIcons()
{
    Q_INIT_RESOURCE(WindowIcons);
    return 0;
}

namespace zel::launcher {

namespace {

[[maybe_unused]] const int windowIconsRegistered = registerWindowIcons();

bool hasFemaleBody(const fundamentals::Optional<game_handling::GameData>& gameData)
{
    return gameData.hasValue() && gameData.value().bodyGender.hasValue()
        && gameData.value().bodyGender.value() == game_handling::GameData::Gender::Female;
}

} // namespace

QString windowIconPath(
    const environment::ZelGameId& gameId, const fundamentals::Optional<game_handling::GameData>& gameData)
{
    namespace game_ids = environment::game_ids;
    if (gameId == game_ids::vantor3104) {
        return hasFemaleBody(gameData) ? QStringLiteral(":/icons/Vantor 3104 Female")
                                       : QStringLiteral(":/icons/Vantor 3104 Male");
    }
    if (gameId == game_ids::tallis) {
        return QStringLiteral(":/icons/TALLIS");
    }
    if (gameId == game_ids::tallisLoneSeer) {
        return QStringLiteral(":/icons/TALLIS: Lone Seer");
    }
    if (gameId == game_ids::grimoval3) {
        return QStringLiteral(":/icons/Grimoval 3");
    }
    return QStringLiteral(":/icons/ZELlauncher");
}

} // namespace zel::launcher
