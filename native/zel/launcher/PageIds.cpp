#include "zel/launcher/PageIds.h"

#include "zel/fundamentals/Platforms.h"

#include <algorithm>
#include <array>

namespace zel::launcher {
namespace {

template <typename Value, std::size_t size>
bool contains(const std::array<const Value*, size>& table, const Value& value)
{
    return std::any_of(table.begin(), table.end(), [&value](const Value* known) { return *known == value; });
}

} // namespace

bool isKnownGame(const environment::ZelGameId& game)
{
    using namespace environment::game_ids;
    static const std::array<const environment::ZelGameId*, 5> known{
        &vantor3104, &tallis, &tallisLoneSeer, &grimoval3, &grimoval3ModsEditor};
    return contains(known, game);
}

bool isKnownDlc(const environment::ZelDlcId& dlc)
{
    using namespace environment::dlc_ids;
    static const std::array<const environment::ZelDlcId*, 24> known{&g3SeasonPass, &g3VarrowianArmorSet,
        &g3HoodAndCloakStyleSet, &g3AlternativeLookForMirelle, &g3LostLanterns, &g3OstrenianArmorSet,
        &g3EliteLongbowSet, &g3CopperCrown, &g3TavernLegends, &g3LynxSchoolGear, &g3AlternativeLookForOdalys,
        &g3BrakmoorsMostWanted, &g3BrakmoorArmorSet, &g3AlternativeLookForSennet, &g3WhereTheFoxAndOwlRoam,
        &g3NewDuelAnimations, &g3ReplayMode, &g3SaltAndEmber, &g3CrownOfAsh, &tallis4kGraphicAssetsPack,
        &vnBonusContent, &vnZelMod, &vnHollowPact, &vnHollowPactTessaPreOrderBonus};
    return contains(known, dlc);
}

bool isKnownGoodie(const environment::ZelGoodieId& goodie)
{
    using namespace environment::goodie_ids;
    static const std::array<const environment::ZelGoodieId*, 8> known{
        &soundtrack, &handbook, &wallpapers, &comic, &artbook, &hopArts, &hopSoundtrack, &hopTapes};
    return contains(known, goodie);
}

bool isKnownPlatform(const fundamentals::SupportedPlatform& platform)
{
    using namespace fundamentals::platforms;
    static const std::array<const fundamentals::SupportedPlatform*, 8> known{
        &generic, &test, &niv, &xboxone, &epic, &steam, &eaApp, &origin};
    return contains(known, platform);
}

} // namespace zel::launcher
