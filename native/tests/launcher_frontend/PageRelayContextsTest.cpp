/*
 * Checks three small contexts that pass what the page says on to the launcher: goodie requests,
 * metrics events and log lines. They have in common that the page's values come through unaltered,
 * even where they look odd, so the tests use ids with path characters, a date that is none and a
 * text with format braces. Goodies also have a way back, from a finished download to the page.
 */
#include "zel/launcher_frontend/external/launcher_frontend/GoodiesContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/LogContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/MetricsContext.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"

#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using environment::ZelGameId;
using environment::ZelGoodieId;

// The contexts are created with new and never deleted here, because the window takes ownership as
// their parent.
TEST(PageRelayContextsTest, registrationNames)
{
    QObject window;
    EXPECT_EQ((new GoodiesContext(&window))->registration().name, "goodies");
    EXPECT_EQ((new MetricsContext(&window))->registration().name, "metrics");
    EXPECT_EQ((new LogContext(&window))->registration().name, "log");
}

// The ids are wrapped in their types and sent on without being looked up: "../map" arrives as it
// was written. This differs from the launch and store page requests, which refuse an unknown id
// before they signal.
TEST(PageRelayContextsTest, goodieRequestsCarryThePageIdsUnchanged)
{
    test_support::DefaultLoggerCapture log;
    QObject window;
    auto* context = new GoodiesContext(&window);
    std::vector<std::string> events;
    QObject::connect(
        context, &GoodiesContext::downloadGoodieRequested, [&events](const ZelGameId& game, const ZelGoodieId& goodie) {
            events.push_back(fmt::format("download {} {}", game, goodie));
        });
    QObject::connect(context, &GoodiesContext::openGoodiesDirectoryRequested,
        [&events](const ZelGameId& game, const ZelGoodieId& goodie) {
            events.push_back(fmt::format("open {} {}", game, goodie));
        });
    QObject::connect(context, &GoodiesContext::detectUnlockedRewardsRequested,
        [&events](const ZelGameId& game) { events.push_back(fmt::format("rewards {}", game)); });
    // The way back to the page: typed ids go into downloadGoodieFinishedReceived and come out as
    // plain strings with the status.
    QObject::connect(context, &GoodiesContext::downloadGoodieFinished,
        [&events](const QString& game, const QString& goodie, bool status) {
            events.push_back(fmt::format("finished {} {} {}", game, goodie, status));
        });

    context->downloadGoodie(QStringLiteral("grimoval3"), QStringLiteral("../map"));
    context->openGoodiesDirectory(QStringLiteral("tallis"), QStringLiteral("soundtrack"));
    context->detectUnlockedRewards(QStringLiteral("grimoval3"));
    context->downloadGoodieFinishedReceived(
        ZelGameId(QStringLiteral("tallis")), ZelGoodieId(QStringLiteral("art")), false);

    EXPECT_EQ(events,
        (std::vector<std::string>{
            "download grimoval3 ../map", "open tallis soundtrack", "rewards grimoval3", "finished tallis art false"}));
    // Just the download and the open request write a log line; the rewards request and the
    // finished download leave none.
    EXPECT_EQ(test_support::logLines(log),
        (std::vector<std::string>{"Requested to download '../map' for 'grimoval3'.",
            "Requested to open 'soundtrack' goodies directory for 'tallis'."}));
}

// The date is handed on as text without being parsed. An event without data is still an event, and
// its null variant must arrive as null.
TEST(PageRelayContextsTest, metricsEventsPassUnchangedIncludingNullData)
{
    QObject window;
    auto* context = new MetricsContext(&window);
    std::vector<QVariant> received;
    QObject::connect(context, &MetricsContext::frontendMetricsDataReceived,
        [&received](const QString& type, const QString& date, const QVariant& data) {
            // These checks run inside the signal, so they would prove nothing if it were never
            // sent. The size asserted below makes sure that it was sent twice.
            EXPECT_EQ(type, QStringLiteral("page_opened"));
            EXPECT_EQ(date, QStringLiteral("not a date"));
            received.push_back(data);
        });

    context->send(QStringLiteral("page_opened"), QStringLiteral("not a date"), QVariant());
    context->send(QStringLiteral("page_opened"), QStringLiteral("not a date"), QVariantList{1, 2});

    ASSERT_EQ(received.size(), 2U);
    EXPECT_TRUE(received[0].isNull());
    EXPECT_EQ(received[1], QVariant(QVariantList{1, 2}));
}

// Pairs each logging slot with the Poco priority its message must have.
TEST(PageRelayContextsTest, pageLogLinesKeepTheirLevel)
{
    test_support::DefaultLoggerCapture log;
    QObject window;
    auto* context = new LogContext(&window);
    using Slot = void (LogContext::*)(const QString&);
    // The position in the table is also the expected position of the message, as the slots are
    // called from top to bottom. A new level needs just one more row.
    const std::vector<std::pair<Slot, Poco::Message::Priority>> table{
        {&LogContext::trace, Poco::Message::PRIO_TRACE},
        {&LogContext::debug, Poco::Message::PRIO_DEBUG},
        {&LogContext::info, Poco::Message::PRIO_INFORMATION},
        {&LogContext::notice, Poco::Message::PRIO_NOTICE},
        {&LogContext::warning, Poco::Message::PRIO_WARNING},
        {&LogContext::error, Poco::Message::PRIO_ERROR},
        {&LogContext::critical, Poco::Message::PRIO_CRITICAL},
        {&LogContext::fatal, Poco::Message::PRIO_FATAL},
    };
    // The braces would be taken for a placeholder if the text were used as a format string; the
    // last check of the test expects them back as they are.
    for (const auto& [slot, priority] : table) {
        (context->*slot)(QStringLiteral("x {}"));
    }

    const std::vector<Poco::Message> messages = log.messages();
    // Asserted before the loop, which would otherwise read past the end if a level were dropped by
    // the logger.
    ASSERT_EQ(messages.size(), table.size());
    for (std::size_t index = 0; index < table.size(); ++index) {
        EXPECT_EQ(messages[index].getPriority(), table[index].second) << index;
    }
    // The page's text is data, never a format.
    EXPECT_EQ(test_support::logLines(log).front(), "[JS] x {}");
}

} // namespace
} // namespace zel::launcher_frontend
