/*
 * Drives a checker through its two periodic checks, of the network adapter and of the API status,
 * with no real waiting and no real requests. A test moves the fake clock, queues a check with
 * scheduleIfDue or schedule, and lets finishRunningChecks run it. The results come back as
 * signals, which the fixture's connections append to two vectors in order of arrival. Timeouts are
 * read from the requests that the fake sender kept.
 */
#include "zel/connectivity/InternetConnectivityChecker.h"

#include "zel/configuration/RemoteConfiguration.h"

#include "tests/connectivity/ConnectivityTesting.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/operations/OperationWaiting.h"
#include "tests/support/platform/FakeConnectionState.h"

#include <gtest/gtest.h>

#include <vector>

namespace zel::connectivity {
namespace {

using namespace std::chrono_literals;
using platform::connection_state::ConnectedState;
using platform::connection_state::FakeConnectionState;
using platform::connection_state::ReplacedConnectionState;

// The internet monitor's part: a checker on a fake clock, its signals recorded.
class ConnectivityChecker : public ::testing::Test {
protected:
    // The members that the checker is given are declared before it, so they exist when it is built
    // here. The signals are connected in the body, when the vectors they fill exist too.
    explicit ConnectivityChecker(fundamentals::Optional<std::chrono::seconds> firstTimeout = 5s)
        : checker(sender, preferences::Intervals::Fixed, firstTimeout, clock)
    {
        QObject::connect(&checker, &InternetConnectivityChecker::apiStatusChecked,
            [this](ApiStatus status) { statuses.push_back(status); });
        QObject::connect(&checker, &InternetConnectivityChecker::networkAdapterAvailabilityChecked,
            [this](bool available) { adapters.push_back(available); });
        // The answer for a test that sets none; a later answerAlways replaces it.
        testing::answerAlways(sender, 200, R"({"status": "online"})");
    }
    // The remote configuration is shared by the whole process, so each test leaves a default one
    // behind for the next.
    ~ConnectivityChecker() override { configuration::setRemoteConfiguration(configuration::RemoteConfiguration()); }

    // Runs a check that the executor holds to its end.
    void finishRunningChecks()
    {
        // A failed ASSERT leaves only this helper; the calling test carries on to its own
        // expectations.
        ASSERT_TRUE(test_support::runOperationsUntil(
            checker.executor(), [this] { return !checker.executor().hasOperations(); }));
    }

    void setAdapter(bool connected)
    {
        ConnectedState state;
        state.connected = connected;
        connection.setAnswer(state);
    }

    test_support::FakeSteadyClock clock;
    test_support::FakeRequestSender sender;
    FakeConnectionState connection;
    // Stands between the fake it refers to and the checker, so it is built before the checker and
    // outlives it.
    ReplacedConnectionState replaced{connection};
    InternetConnectivityChecker checker;
    std::vector<ApiStatus> statuses;
    std::vector<bool> adapters;
};

TEST_F(ConnectivityChecker, theAdapterIsCheckedAtTheOwnersPeriodUntilTheFirstCheckThenEveryFiveSeconds)
{
    checker.connectivityCheck().restartTimer(clock, 1000ms);
    setAdapter(false);

    clock.advance(999ms);
    EXPECT_FALSE(checker.connectivityCheck().scheduleIfDue().hasValue());
    clock.advance(1ms);
    // Due at 999 + 1 = 1000 ms, the owner's period; the completion of this first check then
    // switches the period to five seconds.
    EXPECT_TRUE(checker.connectivityCheck().scheduleIfDue().hasValue());
    finishRunningChecks();
    // A missing adapter completes the first check too.
    EXPECT_EQ(adapters, std::vector<bool>{false});

    setAdapter(true);
    clock.advance(1000ms);
    EXPECT_FALSE(checker.connectivityCheck().scheduleIfDue().hasValue());
    clock.advance(4000ms);
    // The clock stood still while the first check ran, so 1000 + 4000 ms make exactly the five
    // seconds since it.
    EXPECT_TRUE(checker.connectivityCheck().scheduleIfDue().hasValue());
    finishRunningChecks();
    EXPECT_EQ(adapters, (std::vector<bool>{false, true}));

    // Later completions leave the owner's timer alone.
    checker.connectivityCheck().restartTimer(clock, 1000ms);
    clock.advance(1000ms);
    EXPECT_TRUE(checker.connectivityCheck().scheduleIfDue().hasValue());
    finishRunningChecks();
    clock.advance(1000ms);
    // Still due after 1000 ms: had the check before this one set five seconds again, as the first
    // did, nothing would be due yet.
    EXPECT_TRUE(checker.connectivityCheck().scheduleIfDue().hasValue());
    finishRunningChecks();
    EXPECT_EQ(adapters.size(), 4U);
}

TEST_F(ConnectivityChecker, theFirstApiCheckMakesOneShortAttemptAndLaterOnesTheStandardOnes)
{
    checker.apiStatusCheck().restartTimer(
        clock, std::chrono::milliseconds(preferences::intervalDuration(checker.apiStatusInterval()).count()));
    clock.advance(14999ms);
    EXPECT_FALSE(checker.apiStatusCheck().scheduleIfDue().hasValue());
    clock.advance(1ms);
    EXPECT_TRUE(checker.apiStatusCheck().scheduleIfDue().hasValue());
    finishRunningChecks();
    // Unlike scheduleIfDue, this needs no due timer: the clock has not moved since the last check.
    checker.apiStatusCheck().schedule();
    finishRunningChecks();

    EXPECT_EQ(statuses, (std::vector<ApiStatus>{ApiStatus::Online, ApiStatus::Online}));
    // Two requests for two checks, so neither was repeated; the ASSERT also guards the indexing
    // below.
    ASSERT_EQ(sender.sentCount(), 2U);
    EXPECT_EQ(sender.sent()[0].request.timeout, 5s);
    EXPECT_EQ(sender.sent()[1].request.timeout, 15s);
}

TEST_F(ConnectivityChecker, aFailedApiCheckReportsOfflineAndStillEndsTheFirstAttempt)
{
    testing::answerAlways(sender, 503, "");
    checker.apiStatusCheck().schedule();
    finishRunningChecks();
    testing::answerAlways(sender, 200, R"({"status": "online"})");
    checker.apiStatusCheck().schedule();
    finishRunningChecks();

    EXPECT_EQ(statuses, (std::vector<ApiStatus>{ApiStatus::Offline, ApiStatus::Online}));
    // The short timeout is spent by an attempt, not by a success: the request after the 503
    // already has 15 s instead of 5 s.
    EXPECT_EQ(sender.sent()[1].request.timeout, 15s);
}

// TEST_F builds its fixture without arguments, so the empty timeout needs a fixture class of its
// own.
class ConnectivityCheckerWithoutFirstTimeout : public ConnectivityChecker {
protected:
    ConnectivityCheckerWithoutFirstTimeout()
        : ConnectivityChecker(fundamentals::Optional<std::chrono::seconds>())
    {
    }
};

TEST_F(ConnectivityCheckerWithoutFirstTimeout, theFirstApiCheckAlreadyUsesFifteenSeconds)
{
    checker.apiStatusCheck().schedule();
    finishRunningChecks();
    ASSERT_EQ(sender.sentCount(), 1U);
    EXPECT_EQ(sender.sent()[0].request.timeout, 15s);
    // Its own period counts from construction on the checker's clock.
    clock.advance(5000ms);
    EXPECT_TRUE(checker.connectivityCheck().scheduleIfDue().hasValue());
    finishRunningChecks();
}

} // namespace
} // namespace zel::connectivity
