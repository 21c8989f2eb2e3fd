/*
 * Tests how SteamUser asks for an encrypted app ticket, reuses it for 60 seconds and reports
 * failures. A request registers a listener for the call handle the SDK returns; the answer arrives
 * when callbacks are pumped and ends in a received or a failed signal. The fixture collects both,
 * and its clock moves by hand so that the cache's age can be set exactly.
 */
#include "zel/steam_sdk/SteamUser.h"

#include "zel/error_handling/TracedError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/platform/FakeSteamSdk.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zel::steam_sdk {
namespace {

using namespace std::chrono_literals;
namespace sdk = ::platform::steam_sdk;
using sdk::FakeSteamSdk;

class SteamUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The quotes check that the name is escaped when it is put into the request's JSON.
        m_sdk.setPersonaName("Player \"One\"");
        // The zero inside the ticket shows that it is carried by length, all 7 bytes, and not cut
        // like a C string.
        m_sdk.setTicket(std::string("T\0ICKET", 7));
        m_user = std::make_unique<SteamUser>(nullptr, m_sdk, m_clock);
        QObject::connect(m_user.get(), &SteamUser::encryptedAppTicketReceived,
            [this](const QByteArray& ticket) { m_received.push_back(ticket.toStdString()); });
        QObject::connect(m_user.get(), &SteamUser::encryptedAppTicketFailed, [this] { ++m_failures; });
    }

    // Answers the last request as Steam would, inside the pump.
    void answer(sdk::ApiCallHandle call, int result = sdk::resultOk, bool ioFailure = false)
    {
        m_sdk.queueEncryptedAppTicketResponse(call, {result}, ioFailure);
        m_sdk.runCallbacks();
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::FakeSteadyClock m_clock;
    FakeSteamSdk m_sdk;
    // Declared after the SDK and the clock, so it is destroyed first and can still unregister a
    // pending request.
    std::unique_ptr<SteamUser> m_user;
    std::vector<std::string> m_received;
    int m_failures = 0;
};

TEST(SteamUserConstructionTest, withoutTheUserInterfaceItThrows)
{
    FakeSteamSdk sdk;
    // The third flag stands for the user interface, the one SteamUser cannot be built without.
    sdk.setInterfacesPresent(true, true, false, true);
    try {
        SteamUser user(nullptr, sdk);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "SteamUser failed to initialise.");
    }
}

TEST_F(SteamUserTest, requestCarriesThePersonaNameAndTheAnswerComesFromThePump)
{
    m_user->requestEncryptedAppTicket();

    ASSERT_EQ(m_sdk.ticketRequests(), std::vector<std::string>{R"({"username":"Player \"One\""})"});
    EXPECT_EQ(m_sdk.callResultListeners(), 1);
    EXPECT_TRUE(m_received.empty());

    answer(1);
    EXPECT_EQ(m_received, std::vector<std::string>{std::string("T\0ICKET", 7)});
    EXPECT_EQ(m_failures, 0);
    EXPECT_TRUE(m_log.contains("Encrypted App Ticket received. Ticket size: 7."));
}

TEST_F(SteamUserTest, aTicketIsReusedFor60SecondsWithoutAskingSteam)
{
    m_user->requestEncryptedAppTicket();
    answer(1);
    m_clock.advance(59s);

    m_user->requestEncryptedAppTicket();
    EXPECT_EQ(m_sdk.ticketRequests().size(), 1U);
    // The cached ticket is signalled during the request itself; no callbacks are pumped for it.
    EXPECT_EQ(m_received.size(), 2U);
    EXPECT_EQ(m_received[1], m_received[0]);
    EXPECT_TRUE(m_log.contains("Found cached AppTicket value."));

    // 59 and 1 make exactly 60 seconds, at which the ticket no longer counts as fresh. The new
    // request is left unanswered, so the received count stays at 2.
    m_clock.advance(1s);
    m_user->requestEncryptedAppTicket();
    EXPECT_EQ(m_sdk.ticketRequests().size(), 2U);
    EXPECT_EQ(m_received.size(), 2U);
}

TEST_F(SteamUserTest, failedAnswers)
{
    struct Case {
        const char* name;
        bool ioFailure;
        int result;
        bool ticketFails;
        int failures;
        std::size_t received;
        const char* logLine;
    };
    // An I/O failure is signalled and the result is still looked at afterwards. So an I/O failure
    // with result 3 counts 1 + 1 = 2 failures, while result 2 alone counts 1.
    const std::vector<Case> cases{
        {"non-OK result", false, 2, false, 1, 0, "RequestEncryptedAppTicket failed. Error code: 2"},
        {"I/O failure with an OK result", true, sdk::resultOk, true, 2, 0,
            "There has been an IO failure when requesting the App Ticket."},
        {"I/O failure and a non-OK result", true, 3, false, 2, 0, "RequestEncryptedAppTicket failed. Error code: 3"},
        {"ticket cannot be read", false, sdk::resultOk, true, 1, 0, "GetEncryptedAppTicket failed."},
    };
    for (const Case& item : cases) {
        m_failures = 0;
        m_received.clear();
        m_sdk.setTicket("TICKET", item.ticketFails);
        // No case leaves a ticket in the cache, so this reaches Steam each time although the clock
        // stands still.
        m_user->requestEncryptedAppTicket();
        answer(1, item.result, item.ioFailure);
        EXPECT_EQ(m_failures, item.failures) << item.name;
        EXPECT_EQ(m_received.size(), item.received) << item.name;
        EXPECT_TRUE(m_log.contains(item.logLine, Poco::Message::PRIO_ERROR)) << item.name;
    }
}

TEST_F(SteamUserTest, aNewRequestDropsThePendingOnesAnswer)
{
    m_user->requestEncryptedAppTicket();
    m_sdk.setNextTicketCall(2);
    m_user->requestEncryptedAppTicket();
    // The second request replaces the first listener instead of adding one, so the answer to call
    // 1 finds nobody and only call 2 delivers.
    EXPECT_EQ(m_sdk.callResultListeners(), 1);

    answer(1);
    EXPECT_TRUE(m_received.empty());
    answer(2);
    EXPECT_EQ(m_received.size(), 1U);
}

TEST_F(SteamUserTest, theEndUnregistersAPendingRequest)
{
    m_user->requestEncryptedAppTicket();
    EXPECT_EQ(m_sdk.callResultListeners(), 1);
    m_user.reset();
    // A listener left behind would let a late answer reach a destroyed object.
    EXPECT_EQ(m_sdk.callResultListeners(), 0);
}

TEST_F(SteamUserTest, aRequestAnsweredWithNoCallWaitsForNothing)
{
    // Handle 0 means that no call was started, so there is no answer to listen for.
    m_sdk.setNextTicketCall(0);
    m_user->requestEncryptedAppTicket();
    EXPECT_EQ(m_sdk.callResultListeners(), 0);
}

} // namespace
} // namespace zel::steam_sdk
