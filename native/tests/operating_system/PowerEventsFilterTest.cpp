/*
 * Follows a power event from its number to a log line. One test gives event numbers straight to
 * the function that makes the text; the others go through the message filter and the Qt event
 * filter and read what reached the captured default logger. Each filter call must answer false,
 * which in a Qt native event filter lets the event travel on to its receiver.
 */
#include "zel/operating_system/PowerEventsFilter.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <QtCore/QByteArray>

#include <gtest/gtest.h>

namespace zel::operating_system {
namespace {

class PowerEventsTest : public ::testing::Test {
protected:
    test_support::DefaultLoggerCapture capture;
};

struct PowerEventCase {
    std::uint64_t event;
    const char* line;
};

TEST(PowerEventLogLine, namesTheKnownEventsAndNumbersTheOthers)
{
    // The last row is the largest 64-bit value. It must come out unsigned and in full; a signed
    // conversion would print -1.
    const PowerEventCase cases[] = {
        {4, "Received PBT_APMSUSPEND. OS is going to sleep."},
        {7, "Received PBT_APMRESUMESUSPEND. OS is resuming due to user action."},
        {18, "Received PBT_APMRESUMEAUTOMATIC. OS is resuming automatically."},
        {10, "Received different power event: 10"},
        {0, "Received different power event: 0"},
        {0xFFFFFFFFFFFFFFFFULL, "Received different power event: 18446744073709551615"},
    };
    for (const PowerEventCase& testCase : cases) {
        EXPECT_EQ(powerEventLogLine(testCase.event), testCase.line) << testCase.event;
    }
}

TEST_F(PowerEventsTest, aPowerBroadcastIsLoggedAtDebugLevelAndPassedOn)
{
    EXPECT_FALSE(filterPowerMessage(powerBroadcastMessage, 10));
    // The literal pins the number behind powerBroadcastMessage: with another value in the
    // constant, this call would log nothing and the count of 2 would fail.
    EXPECT_FALSE(filterPowerMessage(0x218, 4));

    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_TRUE(messages[0].getText().ends_with("]: Received different power event: 10"));
    EXPECT_TRUE(messages[1].getText().ends_with("]: Received PBT_APMSUSPEND. OS is going to sleep."));
    EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_DEBUG);
}

TEST_F(PowerEventsTest, otherMessagesAreNotLookedAt)
{
    // Events 4 and 7 have log lines of their own, so the silence here can only come from the
    // message number, in the first call just one below 0x218.
    EXPECT_FALSE(filterPowerMessage(0x217, 4));
    EXPECT_FALSE(filterPowerMessage(0, 7));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(PowerEventsTest, theInstalledFilterPassesEveryEventOn)
{
    PowerEventsFilter filter;
    long result = 0;
    int message = 0;
    EXPECT_FALSE(filter.nativeEventFilter("xcb_generic_event_t", &message, &result));
    EXPECT_FALSE(filter.nativeEventFilter(QByteArray(), nullptr, nullptr));
    EXPECT_TRUE(capture.texts().empty());
}

} // namespace
} // namespace zel::operating_system
