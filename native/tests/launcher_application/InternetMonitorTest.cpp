/*
 * Tests how the monitor combines adapter checks and API status checks into one online state. Some
 * tests hand results straight to its slots; others tick it with a fake clock, a fake request
 * sender and a fake connection state, so that timing is exact and no network is needed. Changes
 * are recorded from the signal, which fires only when the state really changes.
 */
#include "zel/launcher_application/InternetMonitor.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http/FakeRequestSender.h"
#include "tests/support/platform/FakeConnectionState.h"
#include "zel/configuration/RemoteConfiguration.h"
#include "zel/http/HttpStatusCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zel::launcher_application {
namespace {

using namespace std::chrono_literals;
using connectivity::ApiStatus;

class InternetMonitorTest : public testing::Test {
protected:
    InternetMonitorTest()
    {
        QObject::connect(&m_monitor, &InternetMonitor::connectivityStatusChanged,
            [this](OnlineStatus status) { m_changes.push_back(status); });
        // The answer is read at each request, so a test can change it between checks. With the
        // default, the body is {"status": "online"}.
        m_sender.setResponder([this](const http::HttpRequest&) {
            http::HttpResponse response;
            response.status = http::toHttpStatusCode(200);
            response.body = QByteArray::fromStdString(R"({"status": ")" + m_apiAnswer + R"("})");
            return fundamentals::Optional<test_support::FakeAnswer>(test_support::FakeAnswer::success(response));
        });
    }
    // The remote configuration is shared by the whole process, so a default one is put back for
    // the tests that follow.
    ~InternetMonitorTest() override { configuration::setRemoteConfiguration(configuration::RemoteConfiguration()); }

    void setAdapter(bool connected)
    {
        platform::connection_state::ConnectedState state;
        state.connected = connected;
        state.flags = connected ? platform::connection_state::INTERNET_CONNECTION_LAN : 0;
        m_connection.setAnswer(state);
    }

    // Ticks until the checker's executor is idle again.
    void tickUntilIdle()
    {
        // One tick may only start a check and later ones carry it on, hence the polling. When
        // nothing is due, the first tick already ends it. A failed assertion leaves this helper
        // but not the calling test.
        ASSERT_TRUE(test_support::pollUntil([&] {
            m_monitor.processChecks();
            return !m_monitor.checker().executor().hasOperations();
        }));
    }

    // The monitor comes after the clock, the sender and the replaced connection state because it
    // is built on them; the replacement in turn needs the fake it installs.
    test_support::DefaultLoggerCapture m_log;
    test_support::FakeSteadyClock m_clock;
    test_support::FakeRequestSender m_sender;
    platform::connection_state::FakeConnectionState m_connection;
    platform::connection_state::ReplacedConnectionState m_replaced{m_connection};
    std::string m_apiAnswer = "online";
    InternetMonitor m_monitor{m_sender, nullptr, m_clock};
    std::vector<OnlineStatus> m_changes;
};

// One observation: an adapter check's result or an API status check's result.
using Observation = std::variant<bool, ApiStatus>;

TEST_F(InternetMonitorTest, theOnlineStateFollowsTheAdapterAndTheApiStatus)
{
    // Observations are fed in order, and only real changes are listed. For the returning adapter:
    // true and Online give Online, false gives Offline, true alone gives no signal, and the next
    // Online gives Online. Without an adapter, Online counts as Offline, and a following Unknown
    // leaves it there.
    struct Case {
        const char* what;
        std::vector<Observation> observations;
        std::vector<OnlineStatus> changes;
    };
    const Case cases[] = {
        {"adapter, then Online, then Online again", {true, ApiStatus::Online, ApiStatus::Online},
            {OnlineStatus::Online}},
        {"the adapter goes while online", {true, ApiStatus::Online, false},
            {OnlineStatus::Online, OnlineStatus::Offline}},
        {"an adapter alone decides nothing", {true}, {}},
        {"Online before any adapter result", {ApiStatus::Online, ApiStatus::Online, ApiStatus::Unknown},
            {OnlineStatus::Offline}},
        {"Online after a missing adapter", {false, ApiStatus::Online}, {OnlineStatus::Offline}},
        {"Unknown moves an online launcher to Unknown", {true, ApiStatus::Online, ApiStatus::Unknown},
            {OnlineStatus::Online, OnlineStatus::Unknown}},
        {"Offline, then back online", {true, ApiStatus::Offline, ApiStatus::Online},
            {OnlineStatus::Offline, OnlineStatus::Online}},
        {"the adapter comes back: online only after the next API result",
            {true, ApiStatus::Online, false, true, ApiStatus::Online},
            {OnlineStatus::Online, OnlineStatus::Offline, OnlineStatus::Online}},
        {"a lost adapter while already offline", {true, ApiStatus::Offline, false}, {OnlineStatus::Offline}},
        {"the same adapter result twice", {false, false}, {OnlineStatus::Offline}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // A new monitor for each case, because the last adapter result and state would otherwise
        // carry over.
        InternetMonitor monitor(m_sender, nullptr, m_clock);
        std::vector<OnlineStatus> changes;
        QObject::connect(&monitor, &InternetMonitor::connectivityStatusChanged,
            [&changes](OnlineStatus status) { changes.push_back(status); });
        for (const Observation& observation : testCase.observations) {
            if (const bool* present = std::get_if<bool>(&observation)) {
                monitor.onNetworkAdapterAvailabilityChecked(*present);
            } else {
                monitor.onApiStatusChecked(std::get<ApiStatus>(observation));
            }
        }
        EXPECT_EQ(changes, testCase.changes);
        // The getter must agree with the last signal; a monitor that has not signalled yet is
        // still Unknown.
        EXPECT_EQ(monitor.onlineStatus(), testCase.changes.empty() ? OnlineStatus::Unknown : testCase.changes.back());
    }
}

TEST_F(InternetMonitorTest, anApiStatusOutsideTheEnumerationIsAProgrammingError)
{
    m_monitor.onNetworkAdapterAvailabilityChecked(true);
    // The value 7 lies outside the enumeration. The call must throw before it touches the state,
    // which the next line confirms.
    EXPECT_THROW(m_monitor.onApiStatusChecked(static_cast<ApiStatus>(7)), std::logic_error);
    EXPECT_EQ(m_monitor.onlineStatus(), OnlineStatus::Unknown);
}

TEST_F(InternetMonitorTest, theTicksCheckTheAdapterAfterASecondAndAnAppearingAdapterForcesAnApiCheck)
{
    setAdapter(true);
    // One millisecond short of the first adapter check; the next step of 1 ms reaches exactly one
    // second, and that is enough.
    m_clock.advance(999ms);
    tickUntilIdle();
    EXPECT_EQ(m_connection.calls(), 0);

    m_clock.advance(1ms);
    tickUntilIdle();
    EXPECT_EQ(m_connection.calls(), 1);
    // The adapter alone changes nothing; the forced API check answers long before its 15 s.
    tickUntilIdle();
    // The clock has moved one second in total, so this request can only come from the adapter's
    // appearance.
    EXPECT_EQ(m_sender.sentCount(), 1U);
    EXPECT_EQ(m_sender.sent()[0].request.timeout, 5s);
    EXPECT_EQ(m_changes, std::vector<OnlineStatus>{OnlineStatus::Online});

    // The adapter disappears: offline at its next check, without an API check.
    setAdapter(false);
    // Five seconds are enough for the next adapter check, while the regular API check is still not
    // due, so the request count has to stay at one.
    m_clock.advance(5s);
    tickUntilIdle();
    EXPECT_EQ(m_changes, (std::vector<OnlineStatus>{OnlineStatus::Online, OnlineStatus::Offline}));
    EXPECT_EQ(m_sender.sentCount(), 1U);
    EXPECT_TRUE(m_log.contains("The network adapter interface is not present, switching to offline mode."));
}

TEST_F(InternetMonitorTest, afterTheShutdownNoCheckIsEverDue)
{
    setAdapter(true);
    m_monitor.shutDown();
    // An hour is far beyond both intervals, so a check that was merely postponed would show up
    // here.
    m_clock.advance(1h);
    tickUntilIdle();
    EXPECT_EQ(m_connection.calls(), 0);
    EXPECT_EQ(m_sender.sentCount(), 0U);
    // Shutting down is not reported as going offline: the state stays as it was.
    EXPECT_EQ(m_monitor.onlineStatus(), OnlineStatus::Unknown);
}

} // namespace
} // namespace zel::launcher_application
