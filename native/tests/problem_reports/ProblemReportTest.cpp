/*
 * Checks the JSON body, the text form and the construction rules of problem reports, along with
 * report identifiers and the formatting of Poco exceptions. A report reads the process-wide report
 * context while it is constructed, so the fixture fills that context before each test. Whole
 * bodies are compared as strings after normalisedBody has replaced what differs between runs and
 * machines. The body for another environment is checked in a fresh process, after an environment
 * file has been written there.
 */
#include "zel/problem_reports/ProblemReport.h"

#include "tests/problem_reports/ReportFixtures.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/TemporaryFolder.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/optional/BadOptionalAccess.h"
#include "zel/json/Stringify.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/problem_reports/ReportId.h"
#include "zel/problem_reports/ReportUtilities.h"

#include <Poco/Exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace zel::problem_reports {
namespace {

using ::testing::HasSubstr;
using testing::PlainReport;

// The body with the values that change per run and machine put in fixed form, so that the rest
// can be compared whole.
std::string normalisedBody(const ProblemReport& report)
{
    Poco::JSON::Object body = report.toJson();
    // The third group has to start with 1, the version digit of a time-based UUID.
    EXPECT_TRUE(std::regex_match(body.getValue<std::string>("uuid"),
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(
        body.getValue<std::string>("date"), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
    body.set("uuid", std::string("UUID"));
    body.set("date", std::string("DATE"));
    // getObject gives a shared pointer to the nested object, so the changes made through it show
    // up in body.
    auto meta = body.getObject("meta");
    meta->getObject("operating_system")->set("build", std::string("BUILD"));
    meta->getObject("operating_system")->set("version", std::string("VERSION"));
    // Replaced only when present. Setting the key regardless would add it to a production body and
    // hide the difference between the two environments.
    if (meta->has("hostname")) {
        EXPECT_FALSE(meta->getValue<std::string>("hostname").empty());
        meta->set("hostname", std::string("HOST"));
    }
    if (meta->has("ethernet_address")) {
        EXPECT_TRUE(std::regex_match(
            meta->getValue<std::string>("ethernet_address"), std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}")));
        meta->set("ethernet_address", std::string("MAC"));
    }
    return json::stringify(body);
}

class ProblemReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logging::setDefaultLoggerName("zel-launcher");
        // Refilled for each test, because one of them empties a field of this process-wide
        // context.
        testing::setTestReportContext();
    }
};

TEST_F(ProblemReportTest, productionBodyListsItsKeysAlphabeticallyWithoutMachineDetails)
{
    // The spaces and the tab around both names must be gone from the body: "  crash_type\t" is
    // written as crash_type.
    const PlainReport report("  crash_type\t", " crash_sub ");
    EXPECT_EQ(normalisedBody(report),
        R"({"data":{"detail":"plain","problem_sub_type":"crash_sub"},"date":"DATE",)"
        R"("meta":{"application_type":"ZELlauncher","component_version":"4.2.0.4","environment":"prod",)"
        R"("operating_system":{"build":"BUILD","name":"windows","version":"VERSION"},"update_channel":"master"},)"
        R"("type":"crash_type","uuid":"UUID"})");
}

TEST_F(ProblemReportTest, nonProductionBodyCarriesHostNameAndEthernetAddress)
{
    test_support::runInFreshProcess([] {
        const std::filesystem::path folder
            = std::filesystem::path(std::getenv("ALLUSERSPROFILE")) / "NIV.com" / "Vessa";
        std::filesystem::create_directories(folder);
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before the report below is built.
        std::ofstream(folder / "environment.json") << R"({"environmentType": "test"})";
        logging::setDefaultLoggerName("zel-launcher");
        testing::setTestReportContext();
        const PlainReport report("crash_type", "crash_sub");
        EXPECT_EQ(normalisedBody(report),
            R"({"data":{"detail":"plain","problem_sub_type":"crash_sub"},"date":"DATE",)"
            R"("meta":{"application_type":"ZELlauncher","component_version":"4.2.0.4","environment":"test",)"
            R"("ethernet_address":"MAC","hostname":"HOST",)"
            R"("operating_system":{"build":"BUILD","name":"windows","version":"VERSION"},"update_channel":"master"},)"
            R"("type":"crash_type","uuid":"UUID"})");
    });
}

TEST_F(ProblemReportTest, typeAndSubtypeMustBeNonEmptyAndDifferent)
{
    struct Case {
        std::string type;
        std::string subtype;
        std::string message;
    };
    // Text made of whitespace counts as empty. The type is checked first, so two empty strings
    // give the message about the type. The comparison ignores case: 'crash' and 'CRASH' are the
    // same, and the message shows the type.
    const Case cases[] = {
        {"", "sub", "The type cannot be empty."},
        {"   ", "sub", "The type cannot be empty."},
        {"", "", "The type cannot be empty."},
        {"type", " \t", "The subtype cannot be empty."},
        {"crash", "CRASH", "The type and subtype cannot be the same, crash."},
    };
    for (const Case& each : cases) {
        try {
            const PlainReport report(each.type, each.subtype);
            // Reached only when the constructor accepted the pair.
            ADD_FAILURE() << "accepted '" << each.type << "', '" << each.subtype << "'";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), each.message);
        }
    }
}

TEST_F(ProblemReportTest, aReportBuiltBeforeTheContextIsSetFails)
{
    reportContext().updateChannel.reset();
    // The exception comes from the constructor itself, so the context has to be complete before a
    // report is built, not merely before it is sent.
    EXPECT_THROW(PlainReport("type", "sub"), fundamentals::BadOptionalAccess);
}

TEST_F(ProblemReportTest, reportsGetTheirOwnIdentifiers)
{
    // Both reports have the same type and subtype, so a difference can only come from the
    // identifier made for each object.
    const PlainReport first("type", "sub");
    const PlainReport second("type", "sub");
    EXPECT_NE(first.uuid(), second.uuid());
}

TEST_F(ProblemReportTest, logFilesAppearInTheTextFormButNotInTheBody)
{
    PlainReport report("post_mortem", "exception", false);
    report.addLogFile("ZELlauncher.log");
    report.addLogFile("ZELlauncher-1.log");
    // fmt picks the formatter by static type, so the cast selects the one for ProblemReport.
    const std::string text = fmt::format("{}", static_cast<const ProblemReport&>(report));
    // The names were added in the other order and come out sorted: '-' (45) comes before '.' (46).
    EXPECT_THAT(text, HasSubstr("log files ('ZELlauncher-1.log', 'ZELlauncher.log')"));
    // In production there is no host name or ethernet address; the text form shows <NULL> where
    // the body leaves the keys out.
    EXPECT_THAT(text, HasSubstr("hostname (<NULL>)), ethernet address (<NULL>), environment (prod)"));
    EXPECT_THAT(text, HasSubstr("subtype (exception), should be sent (false)"));
    EXPECT_THAT(json::stringify(report.toJson()), ::testing::Not(HasSubstr("ZELlauncher.log")));
}

TEST_F(ProblemReportTest, aFailingWriteDataGivesAnEmptyBodyAndAnErrorLine)
{
    const test_support::LogCapture capture("zel-launcher");
    // The last argument makes writeData throw. The exception does not leave toJson: the whole body
    // becomes empty, type and uuid included, and the log line carries the exception's text.
    const PlainReport report("type", "sub", true, true);
    EXPECT_EQ(json::stringify(report.toJson()), "{}");
    EXPECT_TRUE(capture.contains("Failure while generating problem report data. writing went wrong"));
}

TEST_F(ProblemReportTest, applicationFailedDataWritesOnlyPresentFields)
{
    ClientApplicationFailedData data;
    data.releaseKey = PlatformProductId{fundamentals::SupportedPlatform("steam"), "1234"};
    // An empty string is a present value and is written as "", while a field that was never set
    // gets no key.
    data.cppErrorMessage = std::string("");
    data.pusherNotification = PusherNotification{"kind", "content"};
    // Only the name is given, so the session object in the body has the name as its single key.
    data.databaseSession = DatabaseSession{"games", {}};
    const testing::ApplicationFailedReport report(std::move(data));
    const Poco::JSON::Object body = report.toJson();
    EXPECT_EQ(body.getValue<std::string>("type"), "client_application_failed");
    EXPECT_EQ(json::stringify(*body.getObject("data")),
        R"({"cpp_error_message":"","database_session":{"name":"games"},"problem_sub_type":"app_failed",)"
        R"("pusher_notification":{"raw_content":"content","raw_type":"kind"},"release_key":"steam_1234"})");
}

TEST_F(ProblemReportTest, selfUpdateFailedWritesItsTenFieldsUnderTheirKeys)
{
    const testing::SelfUpdateFailedReport report;
    const Poco::JSON::Object body = report.toJson();
    EXPECT_EQ(body.getValue<std::string>("type"), "client_self_update_failed");
    // The fixture leaves several fields unset and these have no key here, while context was given
    // as an empty string and is written.
    EXPECT_EQ(json::stringify(*body.getObject("data")),
        R"({"component_name":"desktop-zel-launcher","context":"","migrated_from":"4.1.0.0",)"
        R"("problem_sub_type":"self_update_failed","problematic_path":"C:/a",)"
        R"("process_arguments":"/updateStrategy=Move","response_code":"404"})");
}

TEST(ReportIdTest, ordersByTypeThenSubtypeAndNamesTheSubtypeFirst)
{
    // The type decides first: "a" comes before "b" although the subtypes "z" and "a" are the other
    // way round. The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_LT((ReportId{"a", "z"}), (ReportId{"b", "a"}));
    EXPECT_LT((ReportId{"a", "a"}), (ReportId{"a", "b"}));
    EXPECT_EQ(fmt::format("{}", ReportId{"post_mortem", "exception"}), "exception (type post_mortem)");
}

TEST(ReportUtilitiesTest, pocoExceptionsAreFormattedAfterTheMessage)
{
    logging::setDefaultLoggerName("zel-launcher");
    const Poco::FileNotFoundException exception("settings.ini", 7);
    // MatchesRegex has to match the whole string, so the parts that vary, the thread number and
    // the second bracket, are given as patterns.
    EXPECT_THAT(formatPocoException(exception, "Reading failed."),
        ::testing::MatchesRegex(
            R"(\[TID [0-9]+\]\[.*\]: Reading failed\. Exception: File not found \(settings\.ini\), code=7)"));
    const test_support::LogCapture capture("zel-launcher");
    warnPocoException(exception, "Reading failed.");
    EXPECT_TRUE(capture.contains("Reading failed. Exception: File not found (settings.ini), code=7"));
}

} // namespace
} // namespace zel::problem_reports
