/*
 * Checks signing in and requesting a ticket through UserSdk against a fake SDK. Each operation
 * registers a listener, makes the SDK call and blocks until an answer or a time-out; the answers
 * are delivered only by processData(). The tests therefore run the call on a second thread and
 * pump on their own, or let a clock run out when no answer is meant to come. Errors of the call
 * itself and failures answered later both end as exceptions. In every outcome the tests look at,
 * the listener is gone afterwards.
 */
#include "zel/niv_sdk/UserSdk.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/clocks/TimeoutError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/platform/FakeVessaSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace zel::niv_sdk {
namespace {

using namespace std::chrono_literals;
using ::platform::vessa_sdk::FakeVessaSdk;
using ::platform::vessa_sdk::ListenerType;
using Answer = FakeVessaSdk::Answer;

// The message of the TracedError the call throws; "no error" when it returns.
std::string errorOf(const std::function<void()>& call)
{
    // Only a TracedError is turned into text. An unrelated exception type passes through and fails
    // the test that called.
    try {
        call();
    } catch (const error_handling::TracedError& error) {
        return error.message();
    }
    return "no error";
}

class UserSdkTest : public ::testing::Test {
protected:
    // Plays the main thread: pumps the SDK until the call, on a thread of its own, has ended.
    template <typename Call>
    auto whilePumping(Call&& call)
    {
        // The call blocks until the SDK answers, so it needs a real thread of its own. With a
        // deferred start it would not run until get(), and the loop below would never see it
        // ready.
        auto result = std::async(std::launch::async, std::forward<Call>(call));
        while (result.wait_for(1ms) != std::future_status::ready) {
            m_sdk.processData();
        }
        // Hands over the result, or rethrows on this thread what the call threw on the other.
        return result.get();
    }

    // The error is caught on the worker thread and comes back as a plain string, so the tests can
    // compare success and failure alike.
    std::string signInError()
    {
        return whilePumping([this] { return errorOf([this] { m_user.signIn(); }); });
    }

    std::string ticketError()
    {
        return whilePumping(
            [this] { return errorOf([this] { (void)m_user.requestEncryptedAppTicketAlreadySigned(); }); });
    }

    test_support::DefaultLoggerCapture m_log;
    // Never moves unless a test moves it: no wait times out by itself.
    test_support::ManualSteadyClock m_clock;
    FakeVessaSdk m_sdk;
    // Declared last because it is built from m_sdk and m_clock. It is also destroyed first, while
    // both still exist.
    UserSdk m_user{nullptr, m_sdk, m_clock};
};

TEST_F(UserSdkTest, aSignedInUserIsNotSignedInAgain)
{
    m_sdk.setSignedIn(true);
    // No pumping here: a user who is already signed in must get through without waiting for an
    // answer.
    m_user.signIn();
    EXPECT_TRUE(m_sdk.signInCalls().empty());
    // Only the question whether someone is signed in.
    EXPECT_EQ(m_sdk.totalCalls(), 1);
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(UserSdkTest, aSignInLastsUntilTheAuthorisationIsLost)
{
    EXPECT_EQ(signInError(), "no error");
    ASSERT_EQ(m_sdk.signInCalls().size(), 1U);
    EXPECT_TRUE(m_sdk.signInCalls()[0].requireOnline);
    EXPECT_EQ(m_sdk.signInCalls()[0].mode, 3U);
    EXPECT_TRUE(m_log.contains("Signing in to VessaSdk.", Poco::Message::PRIO_DEBUG));
    EXPECT_TRUE(m_log.contains("Signing in to VessaSdk succeeded.", Poco::Message::PRIO_INFORMATION));
    EXPECT_TRUE(m_log.contains("Executing 'disconnecting SignInListener signals'."));
    // The listener left the SDK with the call.
    EXPECT_EQ(m_sdk.registeredListeners(ListenerType::Auth), 0);
    // Exactly one removal, so the listener is not taken out twice.
    EXPECT_EQ(m_sdk.removals(), std::vector<ListenerType>{ListenerType::Auth});

    // Runs without pumping and returns at once, because the SDK still reports the user as signed
    // in. The number of sign-in calls stays at 1.
    m_user.signIn();
    EXPECT_EQ(m_sdk.signInCalls().size(), 1U);

    // The loss reaches only a listener that is there; the next sign-in finds nobody signed in.
    m_sdk.queueAuthLost();
    m_sdk.processData();
    EXPECT_EQ(signInError(), "no error");
    EXPECT_EQ(m_sdk.signInCalls().size(), 2U);
}

TEST_F(UserSdkTest, aFailedSignInThrows)
{
    struct Case {
        const char* name;
        std::optional<std::string> callError;
        Answer answer;
        std::string expected;
    };
    // The first case fails in the call itself, and the SDK's text is added to the message. The
    // second is accepted and refused later through the listener, which gives the message without a
    // detail.
    for (const Case& item :
        {Case{"call error", "client closed", Answer::Success, "Signing in to VessaSdk failed. Error: client closed"},
            Case{"failure answer", std::nullopt, Answer::Failure, "Signing in to VessaSdk failed."}}) {
        m_sdk.setSignInCallError(item.callError);
        m_sdk.setSignInAnswer(item.answer);
        EXPECT_EQ(signInError(), item.expected) << item.name;
        EXPECT_EQ(m_sdk.registeredListeners(ListenerType::Auth), 0) << item.name;
    }
    // The reason code of a refused sign-in appears only in the log; the exception's message does
    // not carry it.
    EXPECT_TRUE(m_log.contains("Signing in to VessaSdk failed. Reason: 5", Poco::Message::PRIO_ERROR));
    EXPECT_FALSE(m_log.contains("Signing in to VessaSdk succeeded."));
}

TEST_F(UserSdkTest, aSignInAnswerAfterTheTimeOutChangesNothing)
{
    m_sdk.setSignInAnswer(Answer::None);
    // Nothing pumps the SDK here, and the manual clock stands still, so the sign-in stays blocked
    // until the test moves the clock.
    auto signIn = std::async(std::launch::async, [this] { m_user.signIn(); });
    // Lets the other thread reach the SDK before the clock is moved on.
    EXPECT_TRUE(test_support::pollUntil([this] { return !m_sdk.signInCalls().empty(); }));
    m_clock.advance(UserSdk::signInTimeout);
    // get() rethrows the exception from the worker thread, so the time-out can be checked here.
    EXPECT_THROW(signIn.get(), fundamentals::TimeoutError);

    // The answer is delivered when the listener has already left, so it reaches nobody and no
    // success is logged.
    m_sdk.queueSignInOutcome(Answer::Success);
    m_sdk.processData();
    EXPECT_FALSE(m_log.contains("Signing in to VessaSdk succeeded."));
    EXPECT_EQ(m_sdk.registeredListeners(ListenerType::Auth), 0);
}

TEST_F(UserSdkTest, theTicketCarriesTheEscapedUserNameAndComesBackWhole)
{
    m_sdk.setUserName("Ann \"the\" Bard\\");
    // The length 10 counts the byte 1, the zero byte, the quote, the six letters and the byte fe.
    // It keeps the text from ending at the zero byte.
    const std::string ticket("\x01\x00\"ticket\xfe", 10);
    m_sdk.setTicket(ticket);

    const QByteArray received = whilePumping([this] { return m_user.requestEncryptedAppTicketAlreadySigned(); });

    EXPECT_EQ(received.toStdString(), ticket);
    // The name goes into a JSON text, so its two quotes and its final backslash each get a
    // backslash in front. Without that the text would break off at the first quote.
    EXPECT_EQ(m_sdk.ticketRequests(), std::vector<std::string>{R"({"username":"Ann \"the\" Bard\\"})"});
    EXPECT_TRUE(
        m_log.contains(R"(Adding user data to the RequestEncryptedAppTicket: {"username":"Ann \"the\" Bard\\"})",
            Poco::Message::PRIO_DEBUG));
    // The two spaces before the last word belong to the logged text, and the comparison depends on
    // them.
    EXPECT_TRUE(m_log.contains("Encrypted app ticket  retrieved.", Poco::Message::PRIO_INFORMATION));
    EXPECT_TRUE(m_log.contains("Successful request for encrypted app ticket."));
    EXPECT_TRUE(m_log.contains("Executing 'disconnecting EncryptedAppTicketListener signals'."));
    EXPECT_EQ(m_sdk.registeredListeners(ListenerType::EncryptedAppTicket), 0);
}

TEST_F(UserSdkTest, aFailedTicketRequestThrows)
{
    struct Case {
        const char* name;
        std::optional<std::string> callError;
        Answer answer;
        std::string ticket;
        bool copyFails;
        std::string expected;
        // The line expected in the log beside the exception. It is empty for the call error, where
        // only the message is checked.
        std::string expectedLine;
    };
    // Exactly as long as the buffer. With one more character it becomes the ticket that no longer
    // fits, and by itself it is the longest one that does.
    const std::string fullBuffer(UserSdk::ticketBufferSize, 'x');
    const std::vector<Case> cases{
        {"call error", "busy", Answer::Success, "t", false, "Failed to request NIV encrypted app ticket. Error: busy",
            ""},
        {"failure answer", std::nullopt, Answer::Failure, "t", false, "Failed to extract token from Niv.",
            "Encrypted app ticket failure. Reason: 5"},
        {"failed copy", std::nullopt, Answer::Success, "t", true, "Failed to extract token from Niv.",
            "Failed to get NIV encrypted app ticket. Error: The ticket could not be copied."},
        {"ticket beyond the buffer", std::nullopt, Answer::Success, fullBuffer + "y", false,
            "Failed to extract token from Niv.",
            "Failed to get NIV encrypted app ticket. Error: The ticket could not be copied."},
    };
    for (const Case& item : cases) {
        const test_support::DefaultLoggerCapture caseLog;
        // All three settings are written in every round, so nothing from the case before carries
        // over.
        m_sdk.setTicketCallError(item.callError);
        m_sdk.setTicketAnswer(item.answer);
        m_sdk.setTicket(item.ticket, item.copyFails);
        EXPECT_EQ(ticketError(), item.expected) << item.name;
        if (!item.expectedLine.empty()) {
            EXPECT_TRUE(caseLog.contains(item.expectedLine, Poco::Message::PRIO_ERROR)) << item.name;
        }
        EXPECT_EQ(m_sdk.registeredListeners(ListenerType::EncryptedAppTicket), 0) << item.name;
    }
    // A ticket that fills the buffer exactly is whole.
    m_sdk.setTicketCallError(std::nullopt);
    // The success answer from the last case still applies, and this call leaves the copy error
    // out, so only the length is being tested.
    m_sdk.setTicket(fullBuffer);
    EXPECT_EQ(whilePumping([this] { return m_user.requestEncryptedAppTicketAlreadySigned(); }).size(),
        static_cast<int>(UserSdk::ticketBufferSize));
}

// Stands outside the fixture because it needs a clock that moves by itself, while the fixture's
// clock moves only when told to.
TEST(UserSdkTimeoutTest, withoutATicketTheWaitEndsAfterThreeSecondsOfTheClock)
{
    // Every look at the clock moves it on by three seconds: the wait gives up at its first look,
    // without sleeping.
    test_support::FakeSteadyClock clock;
    // The step is the whole time-out, so a single further look at the clock is enough to use it
    // up.
    clock.setStepPerRead(UserSdk::ticketTimeout);
    FakeVessaSdk sdk;
    sdk.setTicketAnswer(Answer::None);
    UserSdk user(nullptr, sdk, clock);
    try {
        (void)user.requestEncryptedAppTicketAlreadySigned();
        FAIL() << "no time-out";
    } catch (const fundamentals::TimeoutError& error) {
        EXPECT_EQ(error.message(), "The waiting timeout was triggered.");
    }
    // The exception leaves the waiting call early, and the listener must still be taken out.
    // Otherwise the SDK would keep a listener whose call has ended.
    EXPECT_EQ(sdk.registeredListeners(ListenerType::EncryptedAppTicket), 0);
}

} // namespace
} // namespace zel::niv_sdk
