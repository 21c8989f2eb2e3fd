#include "zel/launcher_frontend/external/launcher_frontend/KnownIdentifiers.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/TextFormatters.h"

#include <fmt/format.h>

#include <set>

namespace zel::launcher_frontend {
namespace {

using environment::ZelDlcId;
using environment::ZelGameId;

const std::set<ZelGameId>& knownGames()
{
    namespace ids = environment::game_ids;
    static const std::set<ZelGameId> games{
        ids::vantor3104, ids::tallis, ids::tallisLoneSeer, ids::grimoval3, ids::grimoval3ModsEditor};
    return games;
}

const std::set<ZelDlcId>& knownDlcs()
{
    namespace ids = environment::dlc_ids;
    static const std::set<ZelDlcId> dlcs{ids::g3SeasonPass, ids::g3VarrowianArmorSet, ids::g3HoodAndCloakStyleSet,
        ids::g3AlternativeLookForMirelle, ids::g3LostLanterns, ids::g3OstrenianArmorSet, ids::g3EliteLongbowSet,
        ids::g3CopperCrown, ids::g3TavernLegends, ids::g3LynxSchoolGear, ids::g3AlternativeLookForOdalys,
        ids::g3BrakmoorsMostWanted, ids::g3BrakmoorArmorSet, ids::g3AlternativeLookForSennet,
        ids::g3WhereTheFoxAndOwlRoam, ids::g3NewDuelAnimations, ids::g3ReplayMode, ids::g3SaltAndEmber,
        ids::g3CrownOfAsh, ids::tallis4kGraphicAssetsPack, ids::vnBonusContent, ids::vnZelMod, ids::vnHollowPact,
        ids::vnHollowPactTessaPreOrderBonus};
    return dlcs;
}

} // namespace

ZelGameId knownGameId(const QString& text)
{
    ZelGameId game(text);
    if (!knownGames().contains(game)) {
        throw error_handling::TracedError(fmt::format("The ZEL Game ID '{}' is not a known game.", text));
    }
    return game;
}

ZelDlcId knownDlcId(const QString& text)
{
    ZelDlcId dlc(text);
    if (!knownDlcs().contains(dlc)) {
        throw error_handling::TracedError(fmt::format("The ZEL DLC ID '{}' is not a known DLC.", text));
    }
    return dlc;
}

} // namespace zel::launcher_frontend
