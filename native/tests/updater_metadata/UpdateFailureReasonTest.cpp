/*
 * Checks how the exception from a failed updater launch becomes the short reason in a problem
 * report. Process errors are sorted by the updater's return code, other exceptions become unknown,
 * and the report carries the reason next to the error text.
 */
#include "zel/updater_metadata/UpdateFailureReason.h"

#include "tests/problem_reports/ReportFixtures.h"
#include "zel/json/Stringify.h"
#include "zel/process_launching/ProcessError.h"
#include "zel/updater_metadata/LaunchingUpdaterFailedReport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::updater_metadata {
namespace {

using process_launching::ProcessError;

TEST(UpdateFailureReason, eachValueHasItsNameAndOthersAreALogicError)
{
    EXPECT_EQ(fmt::format("{} {} {} {}", UpdateFailureReason::disk, UpdateFailureReason::network,
                  UpdateFailureReason::other, UpdateFailureReason::unknown),
        "disk network other unknown");
    EXPECT_EQ(fmt::format("{:r}", UpdateFailureReason::unknown), "3");
    try {
        (void)failureReasonName(static_cast<UpdateFailureReason>(4));
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type UpdateFailureReason(4) to its weak type mapping.");
    }
}

TEST(UpdateFailureReason, aProcessErrorsExitCodeIsReadAsTheUpdatersReturnCode)
{
    struct Case {
        std::int32_t exitCode;
        UpdateFailureReason reason;
    };
    // The same code arrives as a negative number or as its 8-bit exit status.
    const Case cases[] = {{-21, UpdateFailureReason::disk}, {235, UpdateFailureReason::disk},
        {-20, UpdateFailureReason::network}, {236, UpdateFailureReason::network}, {-18, UpdateFailureReason::network},
        {238, UpdateFailureReason::network}, {-19, UpdateFailureReason::other}, {1, UpdateFailureReason::other},
        {0, UpdateFailureReason::other}, {-15, UpdateFailureReason::other}, {100, UpdateFailureReason::other},
        {256 - 21 + 256, UpdateFailureReason::disk}};
    // Failing to move files (-21) is a disk problem, and failing to download metadata or files
    // (-18, -20) a network one. The last case is 491, whose low byte is again 235 and so -21.
    // Neither -15 nor 100 is a known code, and both must end as other instead of throwing.
    for (const Case& item : cases) {
        EXPECT_EQ(failureReasonOf(ProcessError("failed", item.exitCode)), item.reason) << item.exitCode;
    }
    // A process error without an exit code still counts as other; unknown is kept for exceptions
    // of a different type.
    EXPECT_EQ(failureReasonOf(ProcessError("no code")), UpdateFailureReason::other);
    EXPECT_EQ(failureReasonOf(std::runtime_error("other kind")), UpdateFailureReason::unknown);
    EXPECT_EQ(failureReasonOf(std::logic_error("other kind")), UpdateFailureReason::unknown);
}

TEST(LaunchingUpdaterFailedReport, carriesOnlyTheErrorTextAndTheReason)
{
    problem_reports::testing::setTestReportContext();
    const internals::LaunchingUpdaterFailedReport report("the error", "disk");
    EXPECT_EQ(report.type(), "client_self_update_failed");
    EXPECT_EQ(report.subtype(), "launching_updater_failed");
    // Comparing the whole object as text also catches a field added by accident. The error text
    // travels under problematic_path.
    EXPECT_EQ(json::stringify(*report.toJson().getObject("data")),
        R"({"failure_reason":"disk","problem_sub_type":"launching_updater_failed","problematic_path":"the error"})");
}

} // namespace
} // namespace zel::updater_metadata
