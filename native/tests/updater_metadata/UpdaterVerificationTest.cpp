/*
 * Runs verifyUpdater against a fake updater in a temporary folder and checks the result from three
 * sides: the returned bool, the log, and the record of runs the fake leaves behind. Environment
 * variables carry the record's path and the wanted exit code to the fake. The fixture sets up the
 * paths and the log capture, and each test decides whether an updater is installed at all.
 */
#include "zel/updater_metadata/UpdaterVerification.h"

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/fake_updater/FakeUpdater.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zel::updater_metadata {
namespace {

using test_support::ScopedEnvironmentVariable;

class UpdaterVerificationTest : public ::testing::Test {
protected:
    test_support::LogCapture m_log{logging::defaultLoggerName()};
    test_support::TemporaryFolder m_folder;
    // Members are initialised in order of declaration, so m_folder must stay above the paths built
    // from it, and m_record above the variable that passes it on.
    const std::string m_updaterFolder = m_folder.filePath("prefetch/desktop-zel-updater");
    const std::string m_record = m_folder.filePath("runs.txt");
    ScopedEnvironmentVariable m_recordVariable{test_support::fakeUpdaterRecordVariable, m_record};
};

TEST_F(UpdaterVerificationTest, onlyAnUpdaterThatExitsWithZeroPasses)
{
    test_support::installFakeUpdater(m_updaterFolder + "/ZELupdater");
    const struct {
        std::optional<std::string> exitCode;
        bool verified;
    } cases[] = {{std::nullopt, true}, {"0", true}, {"-21", false}, {"-13", false}, {"1", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.exitCode.value_or("default"));
        const ScopedEnvironmentVariable exit(test_support::fakeUpdaterExitVariable, row.exitCode);
        EXPECT_EQ(verifyUpdater(m_updaterFolder, "ZELupdater"), row.verified);
        // m_log is shared by the rows, so the two passing rows stand first: the check that nothing
        // was logged then runs before any failure has been.
        EXPECT_EQ(m_log.contains("Could not run updater immediately! "), !row.verified);
    }
    const auto runs = test_support::readFakeUpdaterRuns(m_record);
    // Five cases must leave five runs, so a failing exit code such as -21 leads to no second
    // attempt.
    ASSERT_EQ(runs.size(), std::size(cases));
    for (const auto& run : runs) {
        EXPECT_EQ(run.arguments, std::vector<std::string>{"/verify"}) << "no session argument, nothing else";
        EXPECT_EQ(run.directory, m_updaterFolder);
    }
}

TEST_F(UpdaterVerificationTest, anUpdaterThatCannotStartFails)
{
    // No fake is installed here, so the folder holds no ZELupdater to start.
    EXPECT_FALSE(verifyUpdater(m_updaterFolder, "ZELupdater"));
    // Either message will do: the test requires that the failure is logged, not at which stage it
    // is noticed.
    EXPECT_TRUE(
        m_log.contains("Could not run updater immediately! ") || m_log.contains("Updater failed verification! "));
    EXPECT_TRUE(test_support::readFakeUpdaterRuns(m_record).empty());
}

} // namespace
} // namespace zel::updater_metadata
