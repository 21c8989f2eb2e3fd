/*
 * Checks how a session token is put together from the client id and the ticket that the SDK
 * delivers. The fixture starts a fake SDK for the first product, and the extractor then signs in
 * and requests a ticket through the resulting holder. The SDK's answers arrive only while
 * processData() is pumped, so token() runs on a second thread and the test's thread does the
 * pumping. Whatever goes wrong on the way, the caller still receives a token of the usual type,
 * only with empty data, and the reason goes to the log.
 */
#include "zel/niv_handling/NivTokenExtractor.h"

#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/niv_sdk/NivSdk.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/FakeVessaSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <string>

namespace zel::niv_handling {
namespace {

using namespace std::chrono_literals;
using ::platform::vessa_sdk::FakeVessaSdk;
using Answer = FakeVessaSdk::Answer;

class NivTokenExtractorTest : public ::testing::Test {
protected:
    // The SDK started for the first product, whose info file lies in the game folder.
    fundamentals::Optional<niv_sdk::SdkHolder> startedHolder(const fundamentals::SteadyClock& clock)
    {
        // The product is chosen by the name of this file, so it must be written before the SDK is
        // started.
        m_gameFolder.writeFile(fmt::format("nivgame-{}.info", niv_sdk::productIds()[0]), "{}");
        auto holder = niv_sdk::initialiseSdk(m_sdk, file_system::Path(m_gameFolder.path()), nullptr, clock);
        EXPECT_TRUE(holder.hasValue());
        return holder;
    }

    // Plays the main thread: pumps the SDK until the extraction on its own thread has ended.
    NivTokenExtractor::PlatformToken extractWhilePumping(NivTokenExtractor& extractor)
    {
        // launch::async is essential. A deferred task would start only at get(), and wait_for
        // would report it as deferred and never as ready, so the loop would not end.
        auto extraction = std::async(std::launch::async, [&] { return extractor.token(m_noAbort, true); });
        // The wait of one millisecond both checks for the end and paces the pumping, so the loop
        // does not spin.
        while (extraction.wait_for(1ms) != std::future_status::ready) {
            m_sdk.processData();
        }
        auto token = extraction.get();
        EXPECT_TRUE(token.hasValue());
        return token.value();
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::ManualSteadyClock m_clock;
    test_support::TemporaryFolder m_gameFolder;
    // The holders are locals of the tests and shut this SDK down when they go. As a fixture member
    // it outlives them.
    FakeVessaSdk m_sdk;
    fundamentals::AbortSignal m_noAbort;
};

TEST_F(NivTokenExtractorTest, theTokenIsTheClientIdAndTheRawTicketInThatOrder)
{
    const auto holder = startedHolder(m_clock);
    // Bytes that JSON must escape, and one that is no text at all.
    const std::string ticket("\x01\x00\"tk\\\xfe", 7);
    // The length 7 counts the byte 1, the zero byte, the quote, t, k, the backslash and the byte
    // fe. Without it the text would end at the zero byte.
    m_sdk.setTicket(ticket);
    NivTokenExtractor extractor(holder, m_clock);

    const auto token = extractWhilePumping(extractor);

    const std::string clientId(niv_sdk::clientCredentials(niv_sdk::productIds()[0]).clientId);
    EXPECT_EQ(token.type, "niv_com_session_ticket");
    // The two control bytes become six-character escapes, and the quote and the backslash each
    // gain a backslash. The byte fe passes through unchanged; it stands outside the raw literal
    // because escapes are not read inside one.
    EXPECT_EQ(token.data.toStdString(),
        std::string(R"({"client_id":")") + clientId + R"(","token":"\u0001\u0000\"tk\\)" + "\xfe" + R"("})");
    EXPECT_TRUE(m_log.contains("Requesting NIV ticket.", Poco::Message::PRIO_DEBUG));
    EXPECT_TRUE(m_log.contains("NIV ticket created: ", Poco::Message::PRIO_INFORMATION));
    // The credentials and the ticket reach the log only shortened.
    EXPECT_FALSE(m_log.contains(clientId));
    // One sign-in and one ticket request are enough for a token.
    EXPECT_EQ(m_sdk.signInCalls().size(), 1U);
    EXPECT_EQ(m_sdk.ticketRequests().size(), 1U);
}

TEST_F(NivTokenExtractorTest, withoutAHolderNothingIsAskedAndTheDataIsEmpty)
{
    const fundamentals::Optional<niv_sdk::SdkHolder> noHolder;
    NivTokenExtractor extractor(noHolder, m_clock);
    const auto token = extractor.token(m_noAbort, true);
    // The result has a value even without an SDK. A caller recognises the failure by the empty
    // data and not by a missing token.
    ASSERT_TRUE(token.hasValue());
    EXPECT_TRUE(token.value().data.isEmpty());
    EXPECT_EQ(token.value().type, "niv_com_session_ticket");
    EXPECT_EQ(m_sdk.totalCalls(), 0);
    EXPECT_TRUE(
        m_log.contains("Failed to extract token from NIV, as VessaSdk is not available.", Poco::Message::PRIO_ERROR));
    EXPECT_EQ(extractor.platform().value(), "niv");
}

TEST_F(NivTokenExtractorTest, everyFailureGivesAnEmptyTokenAfterOneLine)
{
    struct Case {
        const char* name;
        Answer signIn;
        Answer ticket;
        bool copyFails;
        // The log line adds a full stop after the error's message, which already ends with one,
        // hence the two at the end.
        std::string expected;
    };
    const auto holder = startedHolder(m_clock);
    NivTokenExtractor extractor(holder, m_clock);
    for (const Case& item : {Case{"sign-in refused", Answer::Failure, Answer::Success, false,
                                 "Failed to extract token from NIV. Error: Signing in to VessaSdk failed.."},
             Case{"ticket refused", Answer::Success, Answer::Failure, false,
                 "Failed to extract token from NIV. Error: Failed to extract token from Niv.."},
             Case{"failed copy", Answer::Success, Answer::Success, true,
                 "Failed to extract token from NIV. Error: Failed to extract token from Niv.."}}) {
        const test_support::DefaultLoggerCapture caseLog;
        // The second case signs in successfully. Without this reset the third would find the user
        // signed in and skip that step, so each case starts from the same state.
        m_sdk.setSignedIn(false);
        m_sdk.setSignInAnswer(item.signIn);
        m_sdk.setTicketAnswer(item.ticket);
        m_sdk.setTicket("ticket", item.copyFails);
        // Holder and extractor are shared by the cases, which also shows that a failed extraction
        // does not block the next one.
        const auto token = extractWhilePumping(extractor);
        EXPECT_TRUE(token.data.isEmpty()) << item.name;
        EXPECT_EQ(token.type, "niv_com_session_ticket") << item.name;
        EXPECT_TRUE(caseLog.contains(item.expected, Poco::Message::PRIO_ERROR)) << item.name;
    }
}

TEST_F(NivTokenExtractorTest, aSignInTimeOutGivesAnEmptyToken)
{
    // Every look at the clock moves it on by four seconds: the sign-in wait gives up at its first
    // look, without sleeping.
    test_support::FakeSteadyClock clock;
    const auto holder = startedHolder(clock);
    // Set only after the SDK has started, so the clock stands still until the extraction begins.
    clock.setStepPerRead(4s);
    m_sdk.setSignInAnswer(Answer::None);
    NivTokenExtractor extractor(holder, clock);

    // Called directly on the test's thread without pumping, as no answer is going to come. The
    // stepping clock alone ends the wait.
    const auto token = extractor.token(m_noAbort, true);

    ASSERT_TRUE(token.hasValue());
    EXPECT_TRUE(token.value().data.isEmpty());
    EXPECT_TRUE(m_log.contains(
        "Failed to extract token from NIV. Error: The waiting timeout was triggered..", Poco::Message::PRIO_ERROR));
    // The time-out ends the extraction at the sign-in, so the ticket step is not reached.
    EXPECT_TRUE(m_sdk.ticketRequests().empty());
}

} // namespace
} // namespace zel::niv_handling
