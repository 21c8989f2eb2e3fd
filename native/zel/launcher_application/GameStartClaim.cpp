/*
 * Settles which side may start the game through one atomic value that, once it is ByEmergency,
 * never changes again.
 */
#include "zel/launcher_application/GameStartClaim.h"

namespace zel::launcher_application {

bool GameStartClaim::claim(GameStarter starter) noexcept
{
    if (starter == GameStarter::Emergency) {
        Claimed expected = Claimed::Nothing;
        return m_claimed.compare_exchange_strong(expected, Claimed::ByEmergency);
    }
    Claimed current = m_claimed.load();
    // A failed exchange reloads current, so a spurious failure just repeats the loop, while an
    // emergency claim made in between ends it with false.
    while (current != Claimed::ByEmergency) {
        if (m_claimed.compare_exchange_weak(current, Claimed::ByLauncher)) {
            return true;
        }
    }
    return false;
}

bool GameStartClaim::startedByEmergency() const noexcept
{
    return m_claimed.load() == Claimed::ByEmergency;
}

GameStartClaim& processGameStartClaim() noexcept
{
    static GameStartClaim claim;
    return claim;
}

} // namespace zel::launcher_application
