/*
 * Answers whether an identifier is one the launcher knows. Games and DLCs are passed on to the
 * environment's own checks, while goodies and platforms are searched for in fixed tables here.
 */
#include "zel/launcher/PageIds.h"

#include "zel/fundamentals/Platforms.h"

#include <algorithm>
#include <array>

namespace zel::launcher {
namespace {

// Compares the values pointed to, not the addresses, so a copy of a known identifier matches.
template <typename Value, std::size_t size>
bool contains(const std::array<const Value*, size>& table, const Value& value)
{
    return std::any_of(table.begin(), table.end(), [&value](const Value* known) { return *known == value; });
}

} // namespace

bool isKnownGame(const environment::ZelGameId& game)
{
    return environment::isKnownGameId(game);
}

bool isKnownDlc(const environment::ZelDlcId& dlc)
{
    return environment::isKnownDlcId(dlc);
}

bool isKnownGoodie(const environment::ZelGoodieId& goodie)
{
    using namespace environment::goodie_ids;
    // The size must equal the number of entries: a shorter list would leave null pointers, which
    // contains() dereferences.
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
