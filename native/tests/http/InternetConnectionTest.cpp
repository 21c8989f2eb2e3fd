#include "zel/http/InternetConnection.h"

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/platform/FakeConnectionState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::http {
namespace {

namespace connection = platform::connection_state;

TEST(InternetConnectionTest, flagsAreDescribedInTheirFixedOrder)
{
    struct Case {
        std::uint32_t flags;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0x12, "uses a local area network to connect to the internet and has RAS installed"},
        {0x00, "is in the state 0"},
        {0x80, "is in the state 128"},
        {0x7F,
            "has a valid connection to the internet, but it might or might not be currently connected and uses a "
            "local area network to connect to the internet and uses a modem to connect to the internet and is in "
            "offline mode and uses a proxy server to connect to the internet and has RAS installed"},
        {0x41,
            "has a valid connection to the internet, but it might or might not be currently connected and uses a "
            "modem to connect to the internet"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(describeConnectionFlags(each.flags), each.text) << each.flags;
    }
}

TEST(InternetConnectionTest, theAnswerIsTheConnectionOrAConfiguredOneAndAFailureIsLogged)
{
    struct Case {
        connection::ConnectedState state;
        bool available;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{true, 0x12, 0}, true,
            "The network interface has at least one connection to the internet available and the local system uses "
            "a local area network to connect to the internet and has RAS installed."},
        {{true, 0x00, 0}, true,
            "The network interface has at least one connection to the internet available and the local system is in "
            "the state 0."},
        {{false, 0x40, 0}, true, "Failed to get network interface status, error code 0."},
        {{false, 0x00, 19}, false, "Failed to get network interface status, error code 19."},
    };
    for (const Case& each : cases) {
        connection::FakeConnectionState fake;
        fake.setAnswer(each.state);
        const connection::ReplacedConnectionState replaced(fake);
        test_support::LogCapture capture(logging::defaultLoggerName());
        EXPECT_EQ(isInternetConnectionAvailable(), each.available) << each.line;
        EXPECT_EQ(capture.texts().size(), 1U) << each.line;
        EXPECT_TRUE(capture.contains(each.line)) << each.line;
    }
}

TEST(InternetConnectionTest, theTraceLineIsNotBuiltBelowTraceLevel)
{
    connection::FakeConnectionState fake;
    fake.setAnswer({true, connection::INTERNET_CONNECTION_LAN, 0});
    const connection::ReplacedConnectionState replaced(fake);
    test_support::LogCapture capture(logging::defaultLoggerName(), Poco::Message::PRIO_DEBUG);
    EXPECT_TRUE(isInternetConnectionAvailable());
    EXPECT_TRUE(capture.texts().empty());
}

} // namespace
} // namespace zel::http
