/*
 * Checks that the set-up function installs a process-wide sender, that a second call replaces the
 * first sender, and that reports reach the configured telemetry host with the program's user
 * agent. The host comes from the process-wide remote configuration, so that is pointed at the
 * local server before the set-up call. Reports then go out through the installed instance, and the
 * server's recorded requests show what arrived.
 */
#include "zel/problem_report_setup/ProblemReportSenderSetUp.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/error_handling/TracedError.h"
#include "zel/problem_reports/ClientApplicationFailedType.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::environment {
namespace {

using problem_reports::ProblemReportSender;
using test_support::Listener;
using test_support::ScriptedReply;
using test_support::TestHttpServer;

class SetUpReport : public problem_reports::ClientApplicationFailedType {
public:
    SetUpReport()
        : ClientApplicationFailedType("sender_set_up_test", {})
    {
    }
};

// The loopback server stands in for the telemetry service of the process-wide configuration.
void serveTelemetryFrom(const TestHttpServer& server)
{
    configuration::RemoteConfiguration configuration;
    // The port is read from the server object, so the server has to exist before the configuration
    // is stored.
    configuration.endpoints["insights-collector"] = "localhost:" + std::to_string(server.port(Listener::Https));
    configuration::setRemoteConfiguration(std::move(configuration));
}

std::vector<test_support::RecordedRequest> reportsAt(const TestHttpServer& server)
{
    std::vector<test_support::RecordedRequest> reports;
    for (const auto& request : server.requests()) {
        // Accepts any client identifier between the two fixed parts, so a report posted under an
        // unexpected identifier is counted too.
        if (request.method == "POST" && request.path.starts_with("/clients/") && request.path.ends_with("/events")) {
            reports.push_back(request);
        }
    }
    return reports;
}

// Sends one report and processes events until its reply was examined.
void sendOneReport()
{
    ProblemReportSender* sender = ProblemReportSender::instance();
    // A failing ASSERT returns from this helper only; the calling test runs on.
    ASSERT_NE(sender, nullptr);
    ASSERT_TRUE(sender->scheduleReport(SetUpReport()));
    // Waits for the end of the attempt and not for a request, because a report that cannot go out
    // never reaches the server.
    EXPECT_TRUE(test_support::processEventsUntil([sender] { return !sender->hasReportsInFlight(); }));
}

TEST(ProblemReportSenderSetUp, aSecondCallLeavesOneSenderWithItsOwnUserAgent)
{
    initialiseProblemReportSender(true, {});
    const ProblemReportSender* first = ProblemReportSender::instance();
    initialiseProblemReportSender(true, {});
    ProblemReportSender* second = ProblemReportSender::instance();

    ASSERT_NE(second, nullptr);
    // The first pointer is compared as an address only, since its sender has been replaced by now.
    EXPECT_NE(second, first);
    // The refusal shows that set-up has already registered a provider for this header. The removal
    // below works once and then throws, so there was exactly one.
    EXPECT_THROW(second->registerValueProvider("User-Agent", [] { return fundamentals::Optional<std::string>(); }),
        error_handling::TracedError);
    second->unregisterValueProvider("User-Agent");
    EXPECT_THROW(second->unregisterValueProvider("User-Agent"), error_handling::TracedError);
    ProblemReportSender::uninstall();
}

TEST(ProblemReportSenderSetUp, reportsGoToTheTelemetryHostWithTheProgramsUserAgent)
{
    // A fresh process, so that no earlier test has loaded a CA bundle: without one the test
    // authority is unknown and the first report cannot go out.
    test_support::runInFreshProcess([] {
        TestHttpServer server;
        server.handle(
            "POST", "/clients/60819043817756601/events", [](const auto&) { return ScriptedReply::ofStatus(204); });
        serveTelemetryFrom(server);

        initialiseProblemReportSender(
            true, file_system::Path("/nonexistent/certificates.pem"), service_library::updaterProgramName);
        sendOneReport();
        EXPECT_TRUE(reportsAt(server).empty());

        // Server and configuration are the same as before; only the certificate file differs, so
        // it alone decides whether the report arrives.
        initialiseProblemReportSender(
            true, file_system::Path(test_support::testAuthorityPath()), service_library::updaterProgramName);
        // Schedules the same type and subtype again and still expects acceptance, because another
        // sender has been installed in between.
        sendOneReport();
        const auto reports = reportsAt(server);
        ASSERT_EQ(reports.size(), 1U);
        EXPECT_EQ(reports[0].listener, Listener::Https);
        EXPECT_EQ(reports[0].header("User-Agent"), userAgent(service_library::updaterProgramName));
        EXPECT_NE(reports[0].body.find("sender_set_up_test"), std::string::npos);
        ProblemReportSender::uninstall();
    });
}

} // namespace
} // namespace zel::environment
