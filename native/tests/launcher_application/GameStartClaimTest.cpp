/*
 * Checks which of two starters, the launcher or the emergency launch, is allowed to start the game
 * through one shared claim. One test feeds fixed sequences of claims to a fresh object and
 * compares each answer, then asks who started. The other lets two threads claim at the same moment
 * and expects a single winner.
 */
#include "zel/launcher_application/GameStartClaim.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <utility>
#include <vector>

namespace zel::launcher_application {
namespace {

TEST(GameStartClaimTest, theEmergencyLaunchStartsOnlyWhatNothingStartedAndThenEndsTheStarts)
{
    using Claims = std::vector<std::pair<GameStarter, bool>>;
    // The claims run in order on one object, each paired with the answer it must get. In the
    // second case the launcher gets true, the emergency false, and the launcher true again,
    // because a refused emergency does not block later launches.
    struct Case {
        const char* name;
        Claims claims;
        bool startedByEmergency;
    };
    const GameStarter launcher = GameStarter::Launcher;
    const GameStarter emergency = GameStarter::Emergency;
    for (const Case& each : {
             Case{"the launcher again and again", {{launcher, true}, {launcher, true}, {launcher, true}}, false},
             Case{"the launcher, then an emergency", {{launcher, true}, {emergency, false}, {launcher, true}}, false},
             Case{"an emergency first", {{emergency, true}, {launcher, false}, {emergency, false}, {launcher, false}},
                 true},
         }) {
        SCOPED_TRACE(each.name);
        GameStartClaim claim;
        for (std::size_t index = 0; index < each.claims.size(); ++index) {
            EXPECT_EQ(claim.claim(each.claims[index].first), each.claims[index].second) << "claim " << index;
        }
        EXPECT_EQ(claim.startedByEmergency(), each.startedByEmergency);
    }
}

// The emergency launch runs on whichever thread crashed, beside the main thread's launch.
TEST(GameStartClaimTest, aLaunchAndAnEmergencyAtOnceNeverBothStart)
{
    // A single round could easily miss a bad interleaving, so the race is repeated with a new
    // claim each time.
    for (int round = 0; round < 200; ++round) {
        GameStartClaim claim;
        // The latch releases the threads only when both have arrived, which brings the two claims
        // as close together as possible.
        std::latch both(2);
        // Plain bools are enough: each is written by one thread and read only after that thread is
        // joined.
        bool launcherStarted = false;
        bool emergencyStarted = false;
        std::thread main([&] {
            both.arrive_and_wait();
            launcherStarted = claim.claim(GameStarter::Launcher);
        });
        std::thread crashed([&] {
            both.arrive_and_wait();
            emergencyStarted = claim.claim(GameStarter::Emergency);
        });
        main.join();
        crashed.join();
        // Inequality rules out two winners and also two losers, which would leave the game
        // unstarted.
        ASSERT_NE(launcherStarted, emergencyStarted) << "round " << round;
    }
}

} // namespace
} // namespace zel::launcher_application
