#include "zel/process_launching/StreamsOnlyProcess.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/inherited_descriptors/OpenDescriptors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <pthread.h>
#include <signal.h>

namespace zel::process_launching {
namespace {

using Records = std::vector<std::vector<std::string>>;

TEST(StreamsOnlyProcessTest, theProgramIsGivenItsStandardStreamsOnly)
{
    const test_support::TemporaryFolder folder;
    const test_support::InheritableDescriptors held;
    const QString lister = QString::fromStdString(test_support::descriptorListerProgram());

    // A plain Qt process hands the held descriptors on: what the check would see without the set-up.
    const std::string plainRecord = folder.filePath("plain");
    QProcess plain;
    plain.start(lister, {QString::fromStdString(plainRecord)});
    ASSERT_TRUE(test_support::waitForFinished(plain, "the plain child"));
    ASSERT_EQ(test_support::descriptorRecords(plainRecord).size(), 1U);
    EXPECT_GE(test_support::descriptorRecords(plainRecord).front().size(), held.numbers().size());

    // Output and error read through pipes as ever; nothing else reaches the program.
    const std::string record = folder.filePath("streams-only");
    StreamsOnlyProcess process;
    process.start(lister, {QString::fromStdString(record)});
    ASSERT_TRUE(test_support::waitForFinished(process, "the streams-only child"));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(test_support::descriptorRecords(record), Records{{}});
}

// Started with a soft descriptor limit below the hard one, this process raises it as the programs
// do; the program gets the lower one back.
TEST(StreamsOnlyProcessTest, theProgramGetsTheSoftDescriptorLimitThisProcessWasStartedWith)
{
    test_support::runInFreshProcess([] {
        const std::string started = std::to_string(test_support::startAsTheProgramsWithALowerSoftDescriptorLimit());
        const test_support::TemporaryFolder folder;
        const std::string limitRecord = folder.filePath("limit");
        const test_support::ScopedEnvironmentVariable recorded(
            test_support::descriptorLimitRecordVariable, limitRecord);
        StreamsOnlyProcess process;
        process.start(QString::fromStdString(test_support::descriptorListerProgram()),
            {QString::fromStdString(folder.filePath("descriptors"))});
        ASSERT_TRUE(test_support::waitForFinished(process, "the streams-only child"));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(test_support::softDescriptorLimitRecords(limitRecord), std::vector<std::string>{started});
    });
}

// A crash's handling ignores SIGPIPE and SIGTTOU process-wide, and a thread may block what it
// likes: the program gets every signal at its default action and none blocked.
TEST(StreamsOnlyProcessTest, theProgramGetsEverySignalAtItsDefaultAndNoneBlocked)
{
    test_support::runInFreshProcess([] {
        (void)std::signal(SIGPIPE, SIG_IGN);
        (void)std::signal(SIGTTOU, SIG_IGN);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr), 0);
        const test_support::TemporaryFolder folder;
        const std::string signalRecord = folder.filePath("signals");
        const test_support::ScopedEnvironmentVariable recorded(test_support::signalStateRecordVariable, signalRecord);
        StreamsOnlyProcess process;
        process.start(QString::fromStdString(test_support::descriptorListerProgram()),
            {QString::fromStdString(folder.filePath("descriptors"))});
        ASSERT_TRUE(test_support::waitForFinished(process, "the streams-only child"));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(
            test_support::recordLines(signalRecord), std::vector<std::string>{test_support::everySignalAtItsDefault});
    });
}

// Qt learns of a failed exec through a pipe that closes at the exec; the child set-up keeps it.
TEST(StreamsOnlyProcessTest, aProgramThatCannotStartStillFailsToStart)
{
    const test_support::TemporaryFolder folder;
    StreamsOnlyProcess process;
    process.start(QString::fromStdString(folder.writeFile("not-executable", "text")), QStringList());
    EXPECT_FALSE(process.waitForStarted());
    EXPECT_EQ(process.error(), QProcess::FailedToStart);
}

} // namespace
} // namespace zel::process_launching
