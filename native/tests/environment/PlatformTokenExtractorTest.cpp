/*
 * Tests how PlatformTokenExtractor caches a token around its overridable extract() step.
 * ScriptedExtractor replaces that step with a queue of prepared replies, counts the calls and
 * remembers the signal, while the fixture builds it on a clock that moves only when a test
 * advances it. A test queues its replies first, then calls token() and moves the clock. Whether a
 * call reached the store shows in which reply comes back and in the extraction count. A fetched
 * token is expected to be served again for less than ten seconds.
 */
#include "zel/environment/PlatformTokenExtractor.h"

#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace zel::environment {
namespace {

using namespace std::chrono_literals;
using fundamentals::AbortSignal;
using fundamentals::Optional;
using zel::test_support::FakeSteadyClock;
using PlatformToken = PlatformTokenExtractor::PlatformToken;

PlatformToken tokenOf(const char* data)
{
    return PlatformToken{QByteArray(data), "steam_ticket"};
}

// Answers the store's replies in order; an empty reply is a store that gives no token, a
// missing one a store that fails with an exception.
class ScriptedExtractor : public PlatformTokenExtractor {
public:
    explicit ScriptedExtractor(const fundamentals::SteadyClock& clock)
        : PlatformTokenExtractor(clock)
    {
    }

    // Wraps the reply in the outer optional, so an empty reply is still an entry in the queue and
    // not a failure.
    void willAnswer(Optional<PlatformToken> reply) { m_replies.emplace_back(std::move(reply)); }
    // The outer optional itself stays empty, which extract() turns into an exception.
    void willFail() { m_replies.emplace_back(std::nullopt); }
    [[nodiscard]] int extractions() const noexcept { return m_extractions; }
    [[nodiscard]] const AbortSignal* lastSignal() const noexcept { return m_lastSignal; }

    [[nodiscard]] const fundamentals::SupportedPlatform& platform() const override
    {
        return fundamentals::platforms::steam;
    }

private:
    Optional<PlatformToken> extract(const AbortSignal& abortSignal) override
    {
        // Counted before the reply is looked at, so calls that give no token or throw count as
        // well.
        ++m_extractions;
        m_lastSignal = &abortSignal;
        // An unscripted call marks the test as failed but still returns normally, since front() on
        // an empty deque is undefined.
        if (m_replies.empty()) {
            ADD_FAILURE() << "The store was asked more often than the test expected.";
            return {};
        }
        // The reply is moved out before pop_front() destroys its slot. Popping comes before the
        // throw, so a scripted failure is used up and the next call gets the next reply.
        std::optional<Optional<PlatformToken>> reply = std::move(m_replies.front());
        m_replies.pop_front();
        if (!reply) {
            throw std::runtime_error("the store client went away");
        }
        return std::move(*reply);
    }

    std::deque<std::optional<Optional<PlatformToken>>> m_replies;
    int m_extractions = 0;
    const AbortSignal* m_lastSignal = nullptr;
};

class PlatformTokenExtractorTest : public ::testing::Test {
protected:
    [[nodiscard]] Optional<PlatformToken> token(bool force = false) { return extractor.token(signal, force); }

    // A failed ASSERT leaves only this helper, not the calling test; it keeps value() from being
    // read on an empty result.
    static void expectToken(const Optional<PlatformToken>& token, const char* data)
    {
        ASSERT_TRUE(token.hasValue());
        EXPECT_EQ(token.value().data, QByteArray(data));
        EXPECT_EQ(token.value().type, "steam_ticket");
    }

    FakeSteadyClock clock;
    // Declared after the clock because members are built in declaration order and the constructor
    // takes the clock by reference.
    ScriptedExtractor extractor{clock};
    AbortSignal signal;
};

TEST_F(PlatformTokenExtractorTest, twoCallsWithinTheFreshnessPeriodAskTheStoreOnce)
{
    test_support::LogCapture log(logging::defaultLoggerName());
    extractor.willAnswer(tokenOf("ticket-one"));

    expectToken(token(), "ticket-one");
    EXPECT_EQ(extractor.lastSignal(), &signal);
    // One millisecond short of ten seconds, the last whole millisecond at which the token still
    // counts as fresh.
    clock.advance(9999ms);
    expectToken(token(), "ticket-one");

    EXPECT_EQ(extractor.extractions(), 1);
    // Two calls, one line: the fetch itself logs nothing here, only the cached answer does. The
    // ASSERT also guards the index access below.
    ASSERT_EQ(log.texts().size(), 1U);
    EXPECT_TRUE(log.texts()[0].ends_with("Using cached PlatformToken (steam).")) << log.texts()[0];
    EXPECT_EQ(log.messages()[0].getPriority(), Poco::Message::PRIO_DEBUG);
    // The token's data must stay out of the log.
    EXPECT_FALSE(log.contains("ticket-one"));
}

TEST_F(PlatformTokenExtractorTest, aTokenTenSecondsOldIsReplacedByAFreshOne)
{
    extractor.willAnswer(tokenOf("ticket-one"));
    extractor.willAnswer(tokenOf("ticket-two"));

    expectToken(token(), "ticket-one");
    // Exactly ten seconds already counts as expired, so the boundary belongs to the next fetch.
    clock.advance(10s);
    expectToken(token(), "ticket-two");
    // The period starts again at the new token.
    clock.advance(9s);
    // Nineteen seconds after the first token but nine after the second, so a period counted from
    // the first would fail here.
    expectToken(token(), "ticket-two");
    EXPECT_EQ(extractor.extractions(), 2);
}

TEST_F(PlatformTokenExtractorTest, aForcedCallAsksTheStoreAndRestartsThePeriod)
{
    extractor.willAnswer(tokenOf("ticket-one"));
    extractor.willAnswer(tokenOf("ticket-two"));

    expectToken(token(), "ticket-one");
    clock.advance(6s);
    // At six seconds the first token is still fresh, so only the force flag can lead to the store.
    expectToken(token(true), "ticket-two");
    clock.advance(6s);
    // Twelve seconds after the first token, six after the forced one: still fresh.
    expectToken(token(), "ticket-two");
    EXPECT_EQ(extractor.extractions(), 2);
}

TEST_F(PlatformTokenExtractorTest, aStoreWithoutATokenIsAskedAgainOnTheNextCall)
{
    extractor.willAnswer({});
    extractor.willAnswer({});
    extractor.willAnswer(tokenOf("ticket-one"));

    // The clock does not move in this test, so three extractions show that a missing token is not
    // remembered, not even briefly.
    EXPECT_FALSE(token().hasValue());
    EXPECT_FALSE(token().hasValue());
    expectToken(token(), "ticket-one");
    EXPECT_EQ(extractor.extractions(), 3);
}

TEST_F(PlatformTokenExtractorTest, anExpiredTokenIsNotHandedOutWhenTheStoreGivesNone)
{
    extractor.willAnswer(tokenOf("ticket-one"));
    extractor.willAnswer({});
    extractor.willAnswer(tokenOf("ticket-two"));

    expectToken(token(), "ticket-one");
    clock.advance(10s);
    // The expired token is no fallback for an empty reply, and the next call asks again at once.
    EXPECT_FALSE(token().hasValue());
    expectToken(token(), "ticket-two");
}

TEST_F(PlatformTokenExtractorTest, aFailedForcedCallKeepsTheEarlierTokenAndItsPeriod)
{
    extractor.willAnswer(tokenOf("ticket-one"));
    extractor.willAnswer({});
    extractor.willFail();
    extractor.willAnswer(tokenOf("ticket-two"));

    expectToken(token(), "ticket-one");
    clock.advance(5s);
    EXPECT_FALSE(token(true).hasValue());
    EXPECT_THROW(static_cast<void>(token(true)), std::runtime_error);
    // Timeline: token at 0 s, two failed forced calls at 5 s, still the first token at 9 s, a new
    // one at 10 s. Had a failed call restarted the period, the token would have lasted until 15 s.
    clock.advance(4s);
    expectToken(token(), "ticket-one");
    // The period still counts from the first token.
    clock.advance(1s);
    expectToken(token(), "ticket-two");
    EXPECT_EQ(extractor.extractions(), 4);
}

TEST_F(PlatformTokenExtractorTest, aStoreThatThrowsCachesNothing)
{
    extractor.willFail();
    extractor.willAnswer(tokenOf("ticket-one"));

    // The exception passes through token() to the caller; the cast drops the result, which is
    // nodiscard.
    EXPECT_THROW(static_cast<void>(token()), std::runtime_error);
    expectToken(token(), "ticket-one");
}

} // namespace
} // namespace zel::environment
