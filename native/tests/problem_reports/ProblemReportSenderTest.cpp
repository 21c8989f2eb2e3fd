/*
 * Drives the process-wide report sender against a local HTTP server. A scheduled report is posted
 * only once the test thread processes its events, and it stays in flight until its reply was
 * examined, so the tests wait with processEventsUntil instead of sleeping. The fixture installs a
 * sender for each test, with a fake clock that lets the resend window pass at once. Results are
 * read from the server's recorded requests and from captured log lines.
 */
#include "zel/problem_reports/ProblemReportSender.h"

#include "tests/problem_reports/ReportFixtures.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "zel/error_handling/TracedError.h"
#include "zel/json/Stringify.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/problem_reports/NetworkAccessManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace zel::problem_reports {
namespace {

using namespace std::chrono_literals;
using test_support::processEventsUntil;
using test_support::ScriptedReply;
using testing::PlainReport;

// One test searches for this as a whole line, so the quotation marks and the final full stop
// count.
const std::string stoppingLine = "Executing 'Stopping the processing of reports.'.";

class ProblemReportSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same name is given to each LogCapture; under another name the expected lines would
        // not be found.
        logging::setDefaultLoggerName("zel-launcher");
        install(true);
    }

    void TearDown() override { ProblemReportSender::uninstall(); }

    // A test can call this again to replace the sender that SetUp installed. The base address is
    // copied into the lambda, so the provider does not refer back to the fixture.
    void install(bool enabled)
    {
        const std::string base = m_server.httpUrl("");
        ProblemReportSender::install(
            enabled, [base] { return QString::fromStdString(base); }, "master", "ZELlauncher",
            std::make_unique<internals::QtNetworkAccessManager>(), m_clock);
    }

    // Needs both conditions: hasPendingReports is also false before the post has happened, so the
    // log line is what shows that the reply was handled.
    [[nodiscard]] bool reportArrivesAndIsLogged(const test_support::LogCapture& capture, const std::string& line)
    {
        return processEventsUntil(
            [&] { return !ProblemReportSender::instance()->hasPendingReports() && capture.contains(line); });
    }

    // TearDown runs before these members are destroyed, so the sender is gone before the server
    // and the clock it works with.
    const std::string m_eventsPath = "/clients/60819043817756601/events";
    test_support::TestHttpServer m_server;
    zel::test_support::FakeSteadyClock m_clock;
};

TEST_F(ProblemReportSenderTest, aReportIsPostedWithItsBodyAndHeadersFromProviders)
{
    m_server.script("POST", m_eventsPath, {ScriptedReply::ofStatus(204)});
    ProblemReportSender& sender = *ProblemReportSender::instance();
    sender.registerValueProvider("X-Instance", [] { return fundamentals::Optional<std::string>("instance-1"); });
    // A provider may return no value; the header is then left out of the request altogether, as
    // checked below.
    sender.registerValueProvider("Authorization", [] { return fundamentals::Optional<std::string>(); });
    EXPECT_THROW(sender.registerValueProvider("X-Instance", [] { return fundamentals::Optional<std::string>(); }),
        error_handling::TracedError);

    const test_support::LogCapture capture("zel-launcher");
    const PlainReport report("client_application_failed", "page_load");
    ASSERT_TRUE(sender.scheduleReport(report));
    ASSERT_TRUE(reportArrivesAndIsLogged(
        capture, "Successfully sent problem report 'page_load (type client_application_failed)'."));
    // The processing thread marks its end after its last word.
    ASSERT_TRUE(processEventsUntil([&] { return capture.contains(stoppingLine); }));
    const auto lines = capture.lines();
    const auto finished = std::find(lines.begin(), lines.end(), "Finished clearing problem reports.");
    // The search starts at the finishing line, so it succeeds only if the stopping line comes
    // after it. If the finishing line is missing, the range is empty and the check fails as well.
    EXPECT_NE(std::find(finished, lines.end(), stoppingLine), lines.end());

    const auto requests = m_server.requestsTo(m_eventsPath);
    ASSERT_EQ(requests.size(), 1U);
    // toJson runs again here, after the sending, so the report has to keep its uuid and date
    // between calls.
    EXPECT_EQ(requests[0].body, json::stringify(report.toJson()));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("X-Instance"), "instance-1");
    EXPECT_FALSE(requests[0].header("Authorization").has_value());
    sender.unregisterValueProvider("X-Instance");
    EXPECT_THROW(sender.unregisterValueProvider("X-Instance"), error_handling::TracedError);
}

TEST_F(ProblemReportSenderTest, aStatusOtherThan204IsLoggedAsAFailure)
{
    // 200 is a success in HTTP terms, but only 204 counts as a delivered report.
    m_server.script("POST", m_eventsPath, {ScriptedReply::ofStatus(200, "fine")});
    const test_support::LogCapture capture("zel-launcher");
    ASSERT_TRUE(ProblemReportSender::instance()->scheduleReport(PlainReport("type", "sub")));
    EXPECT_TRUE(reportArrivesAndIsLogged(capture, "and the HTTP status code 200."));
    EXPECT_FALSE(capture.contains("Successfully sent problem report"));
}

TEST_F(ProblemReportSenderTest, theSameIdIsDroppedWithinTheResendWindowAndOtherSubtypesAreNot)
{
    m_server.script("POST", m_eventsPath, {ScriptedReply::ofStatus(204)});
    ProblemReportSender& sender = *ProblemReportSender::instance();
    const test_support::LogCapture capture("zel-launcher");
    EXPECT_TRUE(sender.scheduleReport(PlainReport("type", "sub")));
    m_clock.advance(30s);
    // A new object with its own uuid is still refused: the window goes by type and subtype.
    EXPECT_FALSE(sender.scheduleReport(PlainReport("type", "sub")));
    EXPECT_TRUE(capture.contains(
        "Discarding the problem report, 'sub (type type)', because 30s has elapsed since sending the last report."));
    EXPECT_TRUE(sender.scheduleReport(PlainReport("type", "other")));
    // Lets the first two reports finish before the clock moves on.
    ASSERT_TRUE(processEventsUntil(
        [&] { return m_server.requestsTo(m_eventsPath).size() == 2 && !sender.hasPendingReports(); }));
    // A report that asks not to be sent leaves the window as it was.
    m_clock.advance(570s);
    EXPECT_FALSE(sender.scheduleReport(PlainReport("type", "sub2", false)));
    // The clock now stands 30 s + 570 s = 600 s after the first 'sub', which is long enough for it
    // to be accepted again.
    EXPECT_TRUE(sender.scheduleReport(PlainReport("type", "sub")));
    EXPECT_TRUE(sender.scheduleReport(PlainReport("type", "sub2")));
    // The four posts are 'sub', 'other', 'sub' again and 'sub2'; the two refused reports add none.
    EXPECT_TRUE(processEventsUntil([&] { return m_server.requestsTo(m_eventsPath).size() == 4; }));
}

TEST_F(ProblemReportSenderTest, disabledSendingDropsEveryReport)
{
    install(false);
    const test_support::LogCapture capture("zel-launcher");
    EXPECT_FALSE(ProblemReportSender::instance()->scheduleReport(PlainReport("type", "sub")));
    EXPECT_TRUE(capture.contains("Not sending the problem report as the user has disabled sending reports."));
}

TEST_F(ProblemReportSenderTest, destroyingTheSenderWithPendingRepliesReturnsWithinItsBound)
{
    // Holding the headers back for 20 s keeps the report pending while the sender is destroyed.
    m_server.script("POST", m_eventsPath, {ScriptedReply::ofStatus(204).withDelayBeforeHeaders(20s)});
    ASSERT_TRUE(ProblemReportSender::instance()->scheduleReport(PlainReport("type", "sub")));
    // hasPendingReports turns true only once the report is posted, so the sender is not destroyed
    // before there is a reply to wait for.
    ASSERT_TRUE(processEventsUntil([&] { return ProblemReportSender::instance()->hasPendingReports(); }));
    const test_support::LogCapture capture("zel-launcher");
    const auto start = std::chrono::steady_clock::now();
    // TearDown calls uninstall once more, so it must also work when no sender is installed.
    ProblemReportSender::uninstall();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_TRUE(capture.contains("Aborted clearing problem reports remaining statuses will be unknown."));
    EXPECT_TRUE(capture.contains(stoppingLine, Poco::Message::PRIO_DEBUG));
    m_server.stop();
}

TEST_F(ProblemReportSenderTest, aReportIsInFlightFromItsSchedulingUntilItsReplyIsExamined)
{
    m_server.script("POST", m_eventsPath, {ScriptedReply::ofStatus(204)});
    ProblemReportSender& sender = *ProblemReportSender::instance();
    ASSERT_TRUE(sender.scheduleReport(PlainReport("type", "sub")));
    // Not posted yet: the post waits for this thread's events.
    EXPECT_FALSE(sender.hasPendingReports());
    EXPECT_TRUE(sender.hasReportsInFlight());
    // Waiting for hasPendingReports to become false would end at once here, before the report was
    // posted.
    EXPECT_TRUE(processEventsUntil([&] { return !sender.hasReportsInFlight(); }));
    EXPECT_EQ(m_server.requestsTo(m_eventsPath).size(), 1U);
}

TEST_F(ProblemReportSenderTest, theLockIsNotFreeForTheThreadThatHoldsIt)
{
    ProblemReportSender& sender = *ProblemReportSender::instance();
    fundamentals::Optional<bool> freeInsideProvider;
    // Providers run under the sender's lock.
    sender.registerValueProvider("X-Probe", [&] {
        // scheduleReport calls the provider on this same thread, so the thread that asks is the
        // one that holds the lock.
        freeInsideProvider = ProblemReportSender::isLockFreeWithin(10s);
        return fundamentals::Optional<std::string>();
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sender.scheduleReport(PlainReport("type", "sub")));
    ASSERT_TRUE(freeInsideProvider.hasValue());
    EXPECT_FALSE(freeInsideProvider.value());
    // Less than 10 s in total shows that the inner call answered false without using up its
    // waiting time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(ProblemReportSender::isLockFreeWithin(10s));
    // The provider refers to a local variable of this test, while the sender lives until TearDown,
    // so the provider has to go first.
    sender.unregisterValueProvider("X-Probe");
}

} // namespace
} // namespace zel::problem_reports
