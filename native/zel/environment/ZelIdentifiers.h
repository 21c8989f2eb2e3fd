#pragma once

// The maker's games, their DLCs and the goodies of the games' web site, each by a text identifier
// of its own kind, and the identifiers that the launcher knows.

#include "zel/environment/TextIdentifier.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <vector>

namespace zel::environment {

namespace internals {
struct GameIdTag;
struct DlcIdTag;
struct GoodieIdTag;
} // namespace internals

using ZelGameId = TextIdentifier<internals::GameIdTag>;
using ZelDlcId = TextIdentifier<internals::DlcIdTag>;
using ZelGoodieId = TextIdentifier<internals::GoodieIdTag>;

// Registers the three types with Qt so that they travel in queued signals. Call once at start-up,
// on the main thread.
void registerIdentifierMetaTypes();

namespace game_ids {
inline const ZelGameId vantor3104{QStringLiteral("vantor3104")};
inline const ZelGameId tallis{QStringLiteral("tallis")};
inline const ZelGameId tallisLoneSeer{QStringLiteral("tallisLoneSeer")};
inline const ZelGameId grimoval3{QStringLiteral("grimoval3")};
// The mods editor of Grimoval 3, launched as a game of its own; it has no network identifier.
inline const ZelGameId grimoval3ModsEditor{QStringLiteral("grimoval3ModsEditor")};
} // namespace game_ids

// Each game's identifier at the maker's online services.
namespace network_ids {
inline const QString vantor3104{QStringLiteral("vantor_3104")};
inline const QString tallis{QStringLiteral("tallis_the_grimoval_card_game")};
inline const QString tallisLoneSeer{QStringLiteral("tallis_lone_seer")};
inline const QString grimoval3{QStringLiteral("the_grimoval_3_pale_chase")};
} // namespace network_ids

// The game's prefix ("g3", "tallis", "vn"), "_" and the DLC's name.
namespace dlc_ids {
inline const ZelDlcId g3SeasonPass{QStringLiteral("g3_seasonPass")};
inline const ZelDlcId g3VarrowianArmorSet{QStringLiteral("g3_varrowianArmorSet")};
inline const ZelDlcId g3HoodAndCloakStyleSet{QStringLiteral("g3_hoodAndCloakStyleSet")};
inline const ZelDlcId g3AlternativeLookForMirelle{QStringLiteral("g3_alternativeLookForMirelle")};
inline const ZelDlcId g3LostLanterns{QStringLiteral("g3_lostLanterns")};
inline const ZelDlcId g3OstrenianArmorSet{QStringLiteral("g3_ostrenianArmorSet")};
inline const ZelDlcId g3EliteLongbowSet{QStringLiteral("g3_eliteLongbowSet")};
inline const ZelDlcId g3CopperCrown{QStringLiteral("g3_copperCrown")};
inline const ZelDlcId g3TavernLegends{QStringLiteral("g3_tavernLegends")};
inline const ZelDlcId g3LynxSchoolGear{QStringLiteral("g3_lynxSchoolGear")};
inline const ZelDlcId g3AlternativeLookForOdalys{QStringLiteral("g3_alternativeLookForOdalys")};
inline const ZelDlcId g3BrakmoorsMostWanted{QStringLiteral("g3_brakmoorsMostWanted")};
inline const ZelDlcId g3BrakmoorArmorSet{QStringLiteral("g3_brakmoorArmorSet")};
inline const ZelDlcId g3AlternativeLookForSennet{QStringLiteral("g3_alternativeLookForSennet")};
inline const ZelDlcId g3WhereTheFoxAndOwlRoam{QStringLiteral("g3_whereTheFoxAndOwlRoam")};
inline const ZelDlcId g3NewDuelAnimations{QStringLiteral("g3_newDuelAnimations")};
inline const ZelDlcId g3ReplayMode{QStringLiteral("g3_replayMode")};
inline const ZelDlcId g3SaltAndEmber{QStringLiteral("g3_saltAndEmber")};
inline const ZelDlcId g3CrownOfAsh{QStringLiteral("g3_crownOfAsh")};
inline const ZelDlcId tallis4kGraphicAssetsPack{QStringLiteral("tallis_4kGraphicAssetsPack")};
inline const ZelDlcId vnBonusContent{QStringLiteral("vn_bonusContent")};
// The DLC of the game's modding tool.
inline const ZelDlcId vnZelMod{QStringLiteral("vn_zelMod")};
inline const ZelDlcId vnHollowPact{QStringLiteral("vn_hollowPact")};
inline const ZelDlcId vnHollowPactTessaPreOrderBonus{QStringLiteral("vn_hollowPactTessaPreOrderBonus")};
} // namespace dlc_ids

// The kinds of extras that the game web site offers for download.
namespace goodie_ids {
inline const ZelGoodieId soundtrack{QStringLiteral("soundtrack")};
inline const ZelGoodieId handbook{QStringLiteral("handbook")};
inline const ZelGoodieId wallpapers{QStringLiteral("wallpapers")};
inline const ZelGoodieId comic{QStringLiteral("comic")};
inline const ZelGoodieId artbook{QStringLiteral("artbook")};
// Art, soundtrack and tapes of Hollow Pact.
inline const ZelGoodieId hopArts{QStringLiteral("hopArts")};
inline const ZelGoodieId hopSoundtrack{QStringLiteral("hopSoundtrack")};
inline const ZelGoodieId hopTapes{QStringLiteral("hopTapes")};
} // namespace goodie_ids

// The games and DLCs that the launcher knows, each once: an identifier that the page sends must be
// one of them before it reaches a detector, a launch or a store. Every check reads these tables.
[[nodiscard]] const std::vector<ZelGameId>& knownGameIds();
[[nodiscard]] const std::vector<ZelDlcId>& knownDlcIds();
[[nodiscard]] bool isKnownGameId(const ZelGameId& game);
[[nodiscard]] bool isKnownDlcId(const ZelDlcId& dlc);

} // namespace zel::environment

Q_DECLARE_METATYPE(zel::environment::ZelGameId)
Q_DECLARE_METATYPE(zel::environment::ZelDlcId)
Q_DECLARE_METATYPE(zel::environment::ZelGoodieId)
