/*
 * Checks the report about a failed file operation during a self-update: the names of its kinds,
 * the JSON it carries and the refusal to send it. A report is built from a kind and four texts,
 * turned to JSON, and its "data" object is compared as one string, so a missing, extra or
 * misplaced field fails the test.
 */
#include "zel/updater_shared/FileManipulationReport.h"

#include "tests/problem_reports/ReportFixtures.h"
#include "zel/json/Stringify.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zel::updater_shared {
namespace {

using namespace std::string_literals;

std::string dataOf(const problem_reports::ProblemReport& report)
{
    return json::stringify(*report.toJson().getObject("data"));
}

TEST(FileManipulationReport, theTypeNamesTheSubtypeAndTheFourTextsFillTheirOwnFields)
{
    // The context is set before the first report is made, since toJson is called on each of them.
    problem_reports::testing::setTestReportContext();
    const struct {
        FileManipulationType type;
        const char* subtype;
    } types[] = {
        {FileManipulationType::failed_creating_directories_for_path, "failed_creating_directories_for_path"},
        {FileManipulationType::failed_removing_files, "failed_removing_files"},
        {FileManipulationType::failed_extracting_files, "failed_extracting_files"},
        {FileManipulationType::failed_moving_files, "failed_moving_files"},
    };
    for (const auto& row : types) {
        SCOPED_TRACE(row.subtype);
        EXPECT_EQ(fmt::format("{}", row.type), row.subtype);
        // The four texts all differ, so two swapped fields would show: in order they become
        // destination_path, problematic_path, cpp_exception and cpp_error_message.
        const FailedFileManipulationReport report(
            row.type, "/install/a.dll"s, "/download/a.dll"s, "File not found"s, "a.dll"s);
        EXPECT_EQ(report.type(), "client_self_update_failed");
        EXPECT_EQ(report.subtype(), row.subtype);
        EXPECT_EQ(dataOf(report),
            std::string(R"({"cpp_error_message":"a.dll","cpp_exception":"File not found",)")
                + R"("destination_path":"/install/a.dll","problem_sub_type":")" + row.subtype
                + R"(","problematic_path":"/download/a.dll"})");
    }
    // Paths that are not given leave their keys out altogether instead of writing them empty.
    const FailedFileManipulationReport withoutPaths(FileManipulationType::failed_moving_files, {}, {}, "E"s, "M"s);
    EXPECT_EQ(dataOf(withoutPaths),
        R"({"cpp_error_message":"M","cpp_exception":"E","problem_sub_type":"failed_moving_files"})");
}

TEST(FileManipulationReport, anOtherNumberIsALogicErrorAndReportingWithoutASenderIsRefusedQuietly)
{
    // The cast makes a value that has no name. FAIL is reached only if no exception comes, and the
    // message has to carry the number.
    try {
        (void)fileManipulationTypeName(static_cast<FileManipulationType>(4));
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type FileManipulationType(4) to its weak type mapping.");
    }
    // Failing to report answers false and does not throw, so a caller already handling a failed
    // file operation meets no second error.
    EXPECT_FALSE(reportFileManipulationFailure(FileManipulationType::failed_removing_files, "/d", "E", "M"));
}

} // namespace
} // namespace zel::updater_shared
