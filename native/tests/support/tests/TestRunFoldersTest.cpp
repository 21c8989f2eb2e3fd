// A run of a test program keeps TMPDIR as it found it: what the run and the new runs it starts make
// there, and in its short folder for sockets, goes with the run, also where a new run ends by _exit,
// a kill or a failed assertion and removes nothing itself.

#include "tests/support/common/TestRunFolders.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OtherKindsOfFile.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTemporaryFile>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Makes everything a test or a program may leave in the temporary folder and the folder for
// sockets (the support's folders and folder roots, a socket, Qt's temporary files and folders, and
// the runtime folder Qt makes where there is no runtime root), and ends the process while it holds
// them, so that nothing of it is removed here.
void leaveFoldersAndEnd(const std::function<void()>& end)
{
    const TemporaryFolder folder;
    folder.writeFile("left/file", "left");
    const TemporaryFolder sockets{TemporaryFolder::ForSockets{}};
    makeSocketFile(sockets.filePath("socket"));
    const IsolatedFolderRoots roots{IsolatedFolderRoots::ForChildrenOnly{}};
    QTemporaryFile file;
    file.setAutoRemove(false);
    EXPECT_TRUE(file.open());
    QTemporaryDir qtFolder;
    qtFolder.setAutoRemove(false);
    const ScopedEnvironmentVariable noRuntimeRoot("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_FALSE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).isEmpty());
    end();
}

const ProgramEntry leaveAndExit{"leave folders and _exit", [](const EntryArguments&) {
                                    leaveFoldersAndEnd([] { ::_exit(0); });
                                    return 0;
                                }};
const ProgramEntry leaveAndKill{"leave folders and be killed", [](const EntryArguments&) {
                                    leaveFoldersAndEnd([] { ::raise(SIGKILL); });
                                    return 0;
                                }};
// As a new run whose test failed ends: by exit, past the destructors of what the test holds.
const ProgramEntry leaveAndFail{"leave folders and exit as a failed test", [](const EntryArguments&) {
                                    leaveFoldersAndEnd([] { std::exit(1); });
                                    return 0;
                                }};

TEST(TestRunFolders, whatARunsNewRunsLeaveGoesWithTheRunHoweverTheyEnded)
{
    // Stand-ins for TMPDIR and /tmp.
    const TemporaryFolder temporaryParent;
    const TemporaryFolder socketParent{TemporaryFolder::ForSockets{}};
    const std::string outerTemporary = std::getenv("TMPDIR");
    {
        const TestRunFolders run(temporaryParent.path(), socketParent.path());
        EXPECT_EQ(QDir::tempPath().toStdString(), run.temporaryFolder());
        EXPECT_EQ(socketFolder(), run.socketFolder());

        runInFreshProcess([] { leaveFoldersAndEnd([] { ::_exit(0); }); });
        EXPECT_EQ(runEntry("leave folders and _exit", {}).exitCode(), 0);
        const EntryRun killed = runEntry("leave folders and be killed", {});
        ASSERT_TRUE(killed.status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*killed.status) && WTERMSIG(*killed.status) == SIGKILL) << killed.standardError;
        const EntryRun failed = runEntry("leave folders and exit as a failed test", {});
        EXPECT_EQ(failed.exitCode(), 1) << failed.standardError;

        // What they left is there until the run ends.
        EXPECT_GE(namesIn(run.temporaryFolder()).size(), 4u);
        EXPECT_GE(namesIn(run.socketFolder()).size(), 4u);
    }
    EXPECT_EQ(namesIn(temporaryParent.path()), std::vector<std::string>{});
    EXPECT_EQ(namesIn(socketParent.path()), std::vector<std::string>{});
    EXPECT_EQ(std::getenv("TMPDIR"), outerTemporary);
}

// The runtime root a test's programs get, and any folder for sockets, lies in the run's folder under
// /tmp, never in TMPDIR, whose path may be long: the launcher's hand-over socket there fits in a
// socket's address.
TEST(TestRunFolders, socketsGoUnderTmpWhateverTheTemporaryFolder)
{
    const TemporaryFolder sockets{TemporaryFolder::ForSockets{}};
    const fs::path runFolder = fs::path(sockets.path()).parent_path();
    EXPECT_EQ(runFolder.string(), socketFolder());
    EXPECT_EQ(runFolder.parent_path(), "/tmp");
    EXPECT_EQ(fs::path(std::getenv("XDG_RUNTIME_DIR")).parent_path(), runFolder);
    EXPECT_LT((sockets.path() + "/zel/ZelLauncherSingleInstance").size(), sizeof(sockaddr_un::sun_path));
    EXPECT_TRUE(fs::path(QDir::tempPath().toStdString()).filename().string().starts_with("zel-test-run-"))
        << QDir::tempPath().toStdString();
}

// A socket's file is made at any place, however deep: it is bound through a short name of its folder.
TEST(TestRunFolders, aSocketsFileIsMadeAtAPlaceLongerThanASocketCanName)
{
    const TemporaryFolder folder;
    const fs::path deep = fs::path(folder.path()) / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    const std::string place = (deep / "socket").string();
    ASSERT_GT(place.size(), sizeof(sockaddr_un::sun_path));

    makeSocketFile(place);

    EXPECT_TRUE(fs::is_socket(place));
}

} // namespace
} // namespace zel::test_support
