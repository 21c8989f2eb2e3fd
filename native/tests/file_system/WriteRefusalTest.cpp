/*
 * Asking whether a folder or a file can be written is tested here by comparing the answered error
 * codes with those of the system. refusalToWriteIn makes the folder if needed and tries it with a
 * probe file, and refusalToWrite asks about the folder first and then about the file. An empty
 * code means that nothing stands in the way. The tests also check that asking leaves no probe
 * behind and changes no content. Full and read-only file systems are mounted in a separate run of
 * the program, whose error output carries the codes back.
 */
#include "zel/file_system/WriteRefusal.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/ProgramEntries.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

using test_support::FileSystemTest;

// Every name in the folder, hidden ones too.
QStringList entriesOf(const std::string& folder)
{
    // Hidden is essential: the probe's name starts with a dot, so without the flag a forgotten
    // probe would go unnoticed.
    QStringList entries = QDir(QString::fromStdString(folder))
                              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted, so that comparisons do not depend on the order in which the folder is read.
    entries.sort();
    return entries;
}

using WriteRefusalTest = FileSystemTest;

TEST_F(WriteRefusalTest, aFolderIsMadeWhenMissingAndAnswersTheSystemsReasonWhenItCannotTakeAFile)
{
    folder.writeFile("a file", "not a folder");
    folder.writeFile("kept/old.txt", "old");
    struct Case {
        std::string path;
        std::error_code expected;
        QStringList left;
    };
    const std::error_code notADirectory(ENOTDIR, std::generic_category());
    // The empty braces stand for an error code of value 0, meaning no refusal. "new/deeper" needs
    // two folders made in one call. The last two cases meet a file where a folder is needed, once
    // at the end of the path and once in the middle, and both give ENOTDIR.
    for (const Case& each :
        std::vector<Case>{{folder.filePath("kept"), {}, {"old.txt"}}, {folder.filePath("new/deeper"), {}, {}},
            {folder.filePath("a file"), notADirectory, {}}, {folder.filePath("a file/below"), notADirectory, {}}}) {
        SCOPED_TRACE(each.path);
        const std::error_code refusal = refusalToWriteIn(each.path);
        EXPECT_EQ(refusal.value(), each.expected.value()) << refusal.message();
        if (!refusal) {
            EXPECT_EQ(entriesOf(each.path), each.left) << "the probe is removed again";
        }
    }
}

TEST_F(WriteRefusalTest, aFileIsAskedForAfterItsFolder)
{
    const std::string existing = folder.writeFile("config/settings.ini", "a=1");
    folder.writeFile("config/a folder/inside.txt", "");
    EXPECT_FALSE(refusalToWrite(existing));
    EXPECT_FALSE(refusalToWrite(folder.filePath("config/missing.ini")));
    EXPECT_FALSE(refusalToWrite(folder.filePath("made/missing.ini")));
    // Asking about a file has a lasting effect: its missing folder is made and stays.
    EXPECT_TRUE(std::filesystem::is_directory(folder.filePath("made")));
    // The folder around it takes files, so this answer comes from the second question, about the
    // name itself.
    EXPECT_EQ(refusalToWrite(folder.filePath("config/a folder")).value(), EISDIR);
    EXPECT_EQ(refusalToWrite(existing + "/below").value(), ENOTDIR);
    // The existing file was asked about above, so the question must neither empty nor extend it.
    EXPECT_EQ(test_support::fileContent(existing), "a=1");

    // The folder stays writable and only the file is read-only, so the EACCES below can come only
    // from the file. A privileged process would be let through, hence the check without
    // privileges.
    ASSERT_EQ(::chmod(existing.c_str(), 0444), 0);
    test_support::handOver(folder.path());
    EXPECT_TRUE(test_support::checkUnprivileged([&] { return refusalToWrite(existing).value() == EACCES; }));
}

// Probes never meet: not those of other threads at the same moment, nor one that a killed process
// of the same id left behind.
TEST_F(WriteRefusalTest, probesOfSeveralThreadsOrLeftByAKilledProcessDoNotMeet)
{
    // The folder does not exist yet, so the eight threads also compete to create it. A thread that
    // finds it just made by another must not count that as a refusal.
    const std::string shared = folder.filePath("shared");
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] {
            for (int probe = 0; probe < 100; ++probe) {
                if (refusalToWriteIn(shared)) {
                    ++refused;
                }
            }
        });
    }
    // The threads use local variables by reference, so all have to end before the counter is read
    // and before the test returns.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(entriesOf(shared), QStringList{});

    // The name carries this process's own id, as if an earlier process with the same id had been
    // killed. The new probe has to get round it, and must not remove a file it did not make.
    const std::string leftOver = ".zel-write-probe-" + std::to_string(::getpid());
    folder.writeFile("shared/" + leftOver, "left by a killed process");
    EXPECT_FALSE(refusalToWriteIn(shared));
    EXPECT_EQ(entriesOf(shared), QStringList{QString::fromStdString(leftOver)});
}

// In a new run of the test program, which may enter namespaces of its own: the codes for a full
// and for a read-only folder.
const test_support::ProgramEntry refusalsOfMountedFolders{
    "write refusals of a full and a read-only folder", [](const test_support::EntryArguments& folders) {
        test_support::mountFileSystems({folders.at(0)}, {folders.at(1)});
        // This runs in a process of its own, so the codes travel as text on the error output. The
        // first folder is asked about as a folder, the second through a file that already exists
        // in it.
        std::cerr << "full: " << refusalToWriteIn(folders.at(0)).value()
                  << ", read-only: " << refusalToWrite(folders.at(1) + "/settings.ini").value() << "\n";
        return 0;
    }};

TEST_F(WriteRefusalTest, aFullOrReadOnlyFileSystemIsNamed)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "This machine lets no process mount a file system, not even in namespaces of its own.";
    }
    const std::string full = folder.filePath("full");
    const std::string readOnly = folder.filePath("read-only");
    // These two writes make the folders exist before the new run mounts file systems on them.
    folder.writeFile("full/.keep", "");
    folder.writeFile("read-only/settings.ini", "");
    const test_support::EntryRun run
        = test_support::runEntry("write refusals of a full and a read-only folder", {full, readOnly});
    EXPECT_EQ(run.exitCode(), 0) << run.standardError;
    // A search rather than a comparison of the whole text, as the error output may hold other
    // lines too.
    EXPECT_NE(run.standardError.find("full: " + std::to_string(ENOSPC) + ", read-only: " + std::to_string(EROFS)),
        std::string::npos)
        << run.standardError;
}

} // namespace
} // namespace zel::file_system
