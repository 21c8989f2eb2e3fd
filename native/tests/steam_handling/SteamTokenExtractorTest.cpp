/*
 * Tests how a Steam ticket becomes a base64 platform token, and what the caller gets when Steam
 * refuses, stays silent or the wait is aborted. The extractor sits on a real SteamUser, which
 * talks to a fake SDK. Its token call blocks until an answer arrives, so the tests run it on a
 * second thread while the test thread pumps the SDK's callbacks. Two caches share the fixture's
 * clock, one for the extraction's result and one for the ticket inside SteamUser, and the tests
 * tell them apart by counting the requests that reached the SDK.
 */
#include "zel/steam_handling/SteamTokenExtractor.h"

#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/steam_sdk/SteamUser.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/platform/FakeSteamSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace zel::steam_handling {
namespace {

using namespace std::chrono_literals;
using fundamentals::AbortSignal;
using platform::steam_sdk::FakeSteamSdk;

// The length is given because the third byte is zero and would otherwise end the string: 4 raw
// bytes, a space and 6 letters make 11.
const std::string ticketBytes("\x01\x02\x00\xfe ticket", 11);

class SteamTokenExtractorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sdk.setTicket(ticketBytes);
        m_extractor = std::make_unique<SteamTokenExtractor>(
            std::make_unique<steam_sdk::SteamUser>(nullptr, m_sdk, m_clock), m_clock);
    }

    // Plays the main thread: pumps Steam's callbacks until the extraction on its own thread ends.
    // The answer is queued once Steam was asked.
    template <typename Answer>
    environment::PlatformTokenExtractor::PlatformToken extractWhilePumping(
        bool force, Answer&& answer, const AbortSignal& abortSignal)
    {
        // Counted before the thread starts. Counted later, the number could already include the
        // new request, the answer would never be queued, and the manual clock would not move to
        // end the wait.
        const std::size_t requestsBefore = m_sdk.ticketRequests().size();
        auto extraction = std::async(std::launch::async, [&] { return m_extractor->token(abortSignal, force); });
        bool answered = false;
        while (extraction.wait_for(1ms) != std::future_status::ready) {
            // The loop keeps turning after the answer is queued, so the flag stops it from being
            // queued again.
            if (!answered && m_sdk.ticketRequests().size() > requestsBefore) {
                answer();
                answered = true;
            }
            // Delivers the answer on this thread while the extraction waits on the other, so the
            // result has to cross threads.
            m_sdk.runCallbacks();
        }
        auto token = extraction.get();
        // A fatal assertion cannot be used here, because it returns no value and this method must
        // return one.
        EXPECT_TRUE(token.hasValue());
        return token.value();
    }

    test_support::DefaultLoggerCapture m_log;
    // Read by the extraction's thread and the pumping thread alike.
    test_support::ManualSteadyClock m_clock;
    FakeSteamSdk m_sdk;
    std::unique_ptr<SteamTokenExtractor> m_extractor;
    AbortSignal m_noAbort;
};

TEST_F(SteamTokenExtractorTest, aTicketBecomesBase64DataAndIsReusedWithoutAskingSteam)
{
    const auto token = extractWhilePumping(
        false, [this] { m_sdk.queueEncryptedAppTicketResponse(1, {platform::steam_sdk::resultOk}, false); }, m_noAbort);
    EXPECT_EQ(token.type, "steam_app_ticket");
    EXPECT_EQ(token.data, QByteArray::fromStdString(ticketBytes).toBase64());
    // The fixed text checks the encoding independently of Qt: 11 bytes fill three groups of three
    // with two left over, which gives 16 characters ending in one padding sign.
    EXPECT_EQ(token.data, QByteArray("AQIA/iB0aWNrZXQ="));
    EXPECT_TRUE(m_log.contains("Received encrypted app ticket from Steam."));
    // The ticket is a credential, so its encoded form must not appear in the log.
    EXPECT_FALSE(m_log.contains("AQIA/iB0aWNrZXQ="));
    EXPECT_TRUE(m_log.contains("Executing 'disconnecting SteamUser signals'."));

    // Forced past the 10-second token cache, within the 60-second ticket cache: answered at once
    // on this thread, without a new Steam request.
    m_clock.advance(30s);
    const auto again = m_extractor->token(m_noAbort, true);
    ASSERT_TRUE(again.hasValue());
    EXPECT_EQ(again.value().data, token.data);
    EXPECT_EQ(m_sdk.ticketRequests().size(), 1U);
}

TEST_F(SteamTokenExtractorTest, aFailureGivesEmptyDataEvenWithATicket)
{
    struct Case {
        const char* name;
        int result;
        bool ioFailure;
    };
    // The second case has an OK result and a readable ticket, so only the I/O failure can make the
    // data empty.
    for (const Case& item : {Case{"non-OK result", 2, false}, Case{"I/O failure with a ticket", 1, true}}) {
        const auto token = extractWhilePumping(
            true, [&] { m_sdk.queueEncryptedAppTicketResponse(1, {item.result}, item.ioFailure); }, m_noAbort);
        EXPECT_EQ(token.type, "steam_app_ticket") << item.name;
        EXPECT_TRUE(token.data.isEmpty()) << item.name;
    }
    EXPECT_TRUE(m_log.contains("Failed to extract token from Steam.", Poco::Message::PRIO_ERROR));
}

TEST_F(SteamTokenExtractorTest, aFailedExtractionIsCachedForTenSecondsUnlessForced)
{
    (void)extractWhilePumping(
        false, [this] { m_sdk.queueEncryptedAppTicketResponse(1, {2}, false); }, m_noAbort);
    // Called without a pump: this must return from the cache, as the clock stands still and no
    // answer is queued.
    const auto cached = m_extractor->token(m_noAbort, false);
    ASSERT_TRUE(cached.hasValue());
    EXPECT_TRUE(cached.value().data.isEmpty());
    EXPECT_EQ(m_sdk.ticketRequests().size(), 1U);

    // The failure left no ticket behind in SteamUser, so forcing past the token cache leads to a
    // second request.
    const auto forced = extractWhilePumping(
        true, [this] { m_sdk.queueEncryptedAppTicketResponse(1, {platform::steam_sdk::resultOk}, false); }, m_noAbort);
    EXPECT_FALSE(forced.data.isEmpty());
    EXPECT_EQ(m_sdk.ticketRequests().size(), 2U);
}

TEST_F(SteamTokenExtractorTest, anAbortEndsTheWaitWithinOnePoll)
{
    AbortSignal abortSignal;
    // Declared after the signal it refers to: the future's destructor waits for the thread, so the
    // signal outlives the extraction.
    auto extraction = std::async(std::launch::async, [&] { return m_extractor->token(abortSignal, true); });
    // The abort must hit a wait in progress, so it is held back until the request has reached the
    // SDK.
    EXPECT_TRUE(test_support::pollUntil([this] { return !m_sdk.ticketRequests().empty(); }));
    // Real time is measured here, because the fixture's clock does not move during the wait.
    const auto abortedAt = std::chrono::steady_clock::now();
    abortSignal.abort(fundamentals::AbortReason::ClientShutdown);
    // One poll interval, and room for a loaded machine.
    ASSERT_EQ(extraction.wait_for(2s), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - abortedAt;
    const auto token = extraction.get();
    ASSERT_TRUE(token.hasValue());
    EXPECT_TRUE(token.value().data.isEmpty());
    EXPECT_TRUE(m_log.contains("Steam token extraction was aborted."));
    // Only recorded in the test report; the limit that can fail the test is the two-second wait
    // above.
    RecordProperty(
        "abortMilliseconds", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    // The answer that comes later only fills the ticket cache.
    m_sdk.queueEncryptedAppTicketResponse(1, {platform::steam_sdk::resultOk}, false);
    m_sdk.runCallbacks();
    EXPECT_FALSE(m_log.contains("Received encrypted app ticket from Steam."));
    // Forced past the cached empty result, this finds the late ticket in SteamUser, which is why
    // the request count stays at one.
    const auto cached = m_extractor->token(m_noAbort, true);
    EXPECT_EQ(cached.value().data, QByteArray::fromStdString(ticketBytes).toBase64());
    EXPECT_EQ(m_sdk.ticketRequests().size(), 1U);
}

TEST_F(SteamTokenExtractorTest, withoutAnAnswerTheWaitEndsAfterFiveSecondsOfTheClock)
{
    // Every look at the clock moves it on by five seconds: the wait gives up at its first look,
    // without sleeping. Nothing else runs meanwhile, so a clock for one thread serves.
    test_support::FakeSteadyClock clock;
    // Built anew because the fixture's extractor is tied to the manual clock, which would never
    // reach the timeout by itself.
    SteamTokenExtractor extractor(std::make_unique<steam_sdk::SteamUser>(nullptr, m_sdk, clock), clock);
    clock.setStepPerRead(5s);
    const auto token = extractor.token(m_noAbort, true);
    ASSERT_TRUE(token.hasValue());
    EXPECT_TRUE(token.value().data.isEmpty());
    EXPECT_EQ(token.value().type, "steam_app_ticket");
    EXPECT_TRUE(m_log.contains(
        "Failed to extract token from Steam. Error: The waiting timeout was triggered..", Poco::Message::PRIO_ERROR));
}

TEST_F(SteamTokenExtractorTest, platformIsSteam)
{
    EXPECT_EQ(m_extractor->platform().value(), "steam");
}

} // namespace
} // namespace zel::steam_handling
