#include "zel/launcher_frontend/external/launcher_frontend/KnownIdentifiers.h"

#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

namespace zel::launcher_frontend {
namespace {

// Every game and DLC the launcher knows passes the page's check, as the launcher's own check
// reads the same tables; anything else is refused with the text named.
TEST(KnownIdentifiers, thePageChecksAgainstTheLaunchersTables)
{
    for (const environment::ZelGameId& game : environment::knownGameIds()) {
        EXPECT_EQ(knownGameId(game.text()), game);
    }
    for (const environment::ZelDlcId& dlc : environment::knownDlcIds()) {
        EXPECT_EQ(knownDlcId(dlc.text()), dlc);
    }
    try {
        (void)knownGameId(QStringLiteral("vantor_3104"));
        ADD_FAILURE() << "a network identifier passed as a game";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "The ZEL Game ID 'vantor_3104' is not a known game.");
    }
    EXPECT_THROW((void)knownDlcId(QStringLiteral("vantor3104")), error_handling::TracedError);
}

} // namespace
} // namespace zel::launcher_frontend
