/*
 * Checks the four reports about a self-update that failed, and the names of the failure reasons.
 * Each report is made from its own texts and seen through the common base, where type, subtype and
 * the "data" object are compared with one row of a table. The four share a type and differ in
 * subtype and fields.
 */
#include "zel/updater_shared/SelfUpdateReports.h"

#include "tests/problem_reports/ReportFixtures.h"
#include "zel/json/Stringify.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zel::updater_shared {
namespace {

// The whole object is compared as text, so a field that belongs to another kind of report would
// show up as well.
std::string dataOf(const problem_reports::ProblemReport& report)
{
    return json::stringify(*report.toJson().getObject("data"));
}

TEST(SelfUpdateReports, eachReportFillsOnlyItsOwnFields)
{
    problem_reports::testing::setTestReportContext();
    const struct {
        // Each report is a temporary bound to this reference by the braces of the table, which
        // keeps it alive as long as the table itself. Passed through a constructor instead, it
        // would be gone before the loop. The reference also keeps the derived report whole, where
        // a copy of the base would cut it.
        const problem_reports::ProblemReport& report;
        const char* subtype;
        const char* data;
    } cases[] = {
        {SelfUpdateFailedReport(
             SelfUpdateFailureReason::self_update_failed_hash_mismatch, "/a/b.dll", "/updateStrategy=Move"),
            "self_update_failed_hash_mismatch",
            R"({"destination_path":"/a/b.dll","problem_sub_type":"self_update_failed_hash_mismatch","process_arguments":"/updateStrategy=Move"})"},
        {InvalidSelfUpdateManifestSignatureReport("updater/7/master/files-windows.json.sig"),
            "invalid_self_update_manifest_signature",
            R"({"context":"updater/7/master/files-windows.json.sig","problem_sub_type":"invalid_self_update_manifest_signature"})"},
        {SelfUpdateParsingErrorReport("updater/7/master/files-windows.json", "{not json"), "self_update_parsing_error",
            R"({"context":"{not json","destination_path":"updater/7/master/files-windows.json","problem_sub_type":"self_update_parsing_error"})"},
        // No response at all still names the key, with an empty text.
        {SelfUpdateServerErrorReport("https://files.example/m.json", ""), "self_update_server_error",
            R"({"destination_path":"https://files.example/m.json","problem_sub_type":"self_update_server_error","response_code":""})"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.subtype);
        EXPECT_EQ(row.report.type(), "client_self_update_failed");
        EXPECT_EQ(row.report.subtype(), row.subtype);
        EXPECT_EQ(dataOf(row.report), row.data);
    }
}

TEST(SelfUpdateReports, theReasonNamesAndAnOtherNumberIsALogicError)
{
    EXPECT_EQ(fmt::format("{}", SelfUpdateFailureReason::self_update_failed_locking), "self_update_failed_locking");
    // The number 2 has no name among the reasons: asking for one has to throw, with the number in
    // the message, instead of giving an empty name.
    try {
        (void)selfUpdateFailureReasonName(static_cast<SelfUpdateFailureReason>(2));
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type SelfUpdateFailureReason(2) to its weak type "
            "mapping.");
    }
}

} // namespace
} // namespace zel::updater_shared
