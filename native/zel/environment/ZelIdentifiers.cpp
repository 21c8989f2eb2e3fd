/*
 * Holds the tables of games and DLCs that the launcher accepts and answers membership questions
 * from them. The tables are built on first use and then shared by reference; goodies have a
 * registered type but no table here.
 */
#include "zel/environment/ZelIdentifiers.h"

#include <algorithm>

namespace zel::environment {

void registerIdentifierMetaTypes()
{
    qRegisterMetaType<ZelGameId>();
    qRegisterMetaType<ZelDlcId>();
    qRegisterMetaType<ZelGoodieId>();
}

const std::vector<ZelGameId>& knownGameIds()
{
    using namespace game_ids;
    // Listed by hand: a new constant in game_ids stays unknown to isKnownGameId until it is added
    // here, and the same holds for the DLC table below.
    static const std::vector<ZelGameId> games{vantor3104, tallis, tallisLoneSeer, grimoval3, grimoval3ModsEditor};
    return games;
}

const std::vector<ZelDlcId>& knownDlcIds()
{
    using namespace dlc_ids;
    static const std::vector<ZelDlcId> dlcs{g3SeasonPass, g3VarrowianArmorSet, g3HoodAndCloakStyleSet,
        g3AlternativeLookForMirelle, g3LostLanterns, g3OstrenianArmorSet, g3EliteLongbowSet, g3CopperCrown,
        g3TavernLegends, g3LynxSchoolGear, g3AlternativeLookForOdalys, g3BrakmoorsMostWanted, g3BrakmoorArmorSet,
        g3AlternativeLookForSennet, g3WhereTheFoxAndOwlRoam, g3NewDuelAnimations, g3ReplayMode, g3SaltAndEmber,
        g3CrownOfAsh, tallis4kGraphicAssetsPack, vnBonusContent, vnZelMod, vnHollowPact,
        vnHollowPactTessaPreOrderBonus};
    return dlcs;
}

// A linear search by exact text, so "Tallis" is not known although "tallis" is.
bool isKnownGameId(const ZelGameId& game)
{
    return std::ranges::find(knownGameIds(), game) != knownGameIds().end();
}

bool isKnownDlcId(const ZelDlcId& dlc)
{
    return std::ranges::find(knownDlcIds(), dlc) != knownDlcIds().end();
}

} // namespace zel::environment
