#include "zel/settings/UnfinishedWrites.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QLockFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace zel::settings {
namespace {

// In another process, a writer that takes the lock file and ends at once, as a kill would end it:
// no destructor gives the lock back.
const test_support::ProgramEntry writerKilledWithItsLock{
    "take a lock file and end", [](const test_support::EntryArguments& path) -> int {
        (new QLockFile(QString::fromStdString(path.at(0))))->tryLock(0);
        std::_Exit(0);
    }};

void runKilledWithLock(const QString& lockFile)
{
    ASSERT_EQ(test_support::runEntry("take a lock file and end", {lockFile.toStdString()}).exitCode(), 0);
}

// A configuration folder with self-update.ini, the user's other files, and what writers of the
// settings killed half-way left there.
class UnfinishedWritesTest : public ::testing::Test {
protected:
    UnfinishedWritesTest()
    {
        {
            QSettings settings(settingsPath, QSettings::IniFormat);
            settings.setValue("mount-point-desktop-zel-launcher/version", "1.0.0.0");
        }
        recorded = test_support::fileContent(settingsFile);
        // A writer of the settings killed while it held their lock.
        runKilledWithLock(settingsPath + ".lock");
        // A second writer, killed while it removed the first one's stale lock.
        runKilledWithLock(settingsPath + ".lock.rmlock");
        // The new copy a writer had filled but not yet renamed over the file. Where the file system
        // makes unnamed files, Qt writes its copy as one and a kill leaves nothing; elsewhere it is
        // named like this.
        folder.writeFile("config/self-update.ini.UnDone", "an earlier new copy");
        for (const char* name : {"launcher.ini", "launcher.ini.AbCdEf", "self-update.ini.backup1",
                 "self-update.ini.bak", "self-update.ini.ABCDE", "self-update.ini.ABCDEFG", "self-update.ini.ABC123",
                 "self-update.ini.lock.old", "xself-update.ini.ABCDEF", ".self-update.ini.ABCDEF",
                 "self-update.ini.ABCDEF/kept.txt"}) {
            folder.writeFile(std::string("config/") + name, "the user's");
        }
        const std::string outside = folder.writeFile("outside.txt", "elsewhere");
        ::symlink(outside.c_str(), folder.filePath("config/self-update.ini.Linked").c_str());
    }

    test_support::TemporaryFolder folder;
    const std::string settingsFile = folder.filePath("config/self-update.ini");
    const QString settingsPath = QString::fromStdString(settingsFile);
    std::string recorded;

    // Sorted as folderEntries sorts them.
    const std::string usersFiles = ".self-update.ini.ABCDEF, launcher.ini, launcher.ini.AbCdEf, self-update.ini, "
                                   "self-update.ini.ABC123, self-update.ini.ABCDE, self-update.ini.ABCDEF, "
                                   "self-update.ini.ABCDEFG, self-update.ini.Linked, self-update.ini.backup1, "
                                   "self-update.ini.bak, self-update.ini.lock.old, xself-update.ini.ABCDEF";
};

TEST_F(UnfinishedWritesTest, theLeftoversOfKilledWritesGoAndEverythingElseStays)
{
    ASSERT_EQ(test_support::folderEntries(folder.filePath("config")),
        ".self-update.ini.ABCDEF, launcher.ini, launcher.ini.AbCdEf, self-update.ini, self-update.ini.ABC123, "
        "self-update.ini.ABCDE, self-update.ini.ABCDEF, self-update.ini.ABCDEFG, self-update.ini.Linked, "
        "self-update.ini.UnDone, self-update.ini.backup1, self-update.ini.bak, self-update.ini.lock, "
        "self-update.ini.lock.old, self-update.ini.lock.rmlock, xself-update.ini.ABCDEF");

    removeUnfinishedWrites(settingsPath);

    EXPECT_EQ(test_support::folderEntries(folder.filePath("config")), usersFiles);
    EXPECT_EQ(test_support::fileContent(settingsFile), recorded);
    EXPECT_EQ(test_support::fileContent(folder.filePath("config/self-update.ini.ABCDEF/kept.txt")), "the user's");
    EXPECT_EQ(test_support::fileContent(folder.filePath("outside.txt")), "elsewhere");

    // The settings are written and read as before.
    QSettings settings(settingsPath, QSettings::IniFormat);
    EXPECT_EQ(settings.value("mount-point-desktop-zel-launcher/version").toString(), "1.0.0.0");
    settings.setValue("mount-point-desktop-zel-launcher/version", "3.0.0.0");
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(test_support::folderEntries(folder.filePath("config")), usersFiles);
}

TEST_F(UnfinishedWritesTest, nothingGoesWhileAWriterHoldsTheSettingsLock)
{
    // The killed writer's lock, taken over by a live writer.
    QLockFile writer(settingsPath + ".lock");
    ASSERT_TRUE(writer.tryLock(0));
    const std::string before = test_support::folderEntries(folder.filePath("config"));

    removeUnfinishedWrites(settingsPath);

    EXPECT_EQ(test_support::folderEntries(folder.filePath("config")), before);
    writer.unlock();
    removeUnfinishedWrites(settingsPath);
    EXPECT_EQ(test_support::folderEntries(folder.filePath("config")), usersFiles);
}

TEST(UnfinishedWrites, aLockGoesOnlyWhenItsOwnerIsGone)
{
    // The settings' lock, and the lock of a writer removing a stale one.
    for (const std::string lockName : {"self-update.ini.lock", "self-update.ini.lock.rmlock"}) {
        SCOPED_TRACE(lockName);
        const test_support::TemporaryFolder folder;
        const QString settingsPath = QString::fromStdString(folder.writeFile("self-update.ini", "[a]\nb=1\n"));
        const std::string lock = folder.filePath(lockName);
        {
            // A writer holding it right now.
            QLockFile live(QString::fromStdString(lock));
            ASSERT_TRUE(live.tryLock(0));
            removeUnfinishedWrites(settingsPath);
            EXPECT_EQ(test_support::folderEntries(folder.path()), "self-update.ini, " + lockName);
        }
        // One killed before it wrote who it was.
        folder.writeFile(lockName, "");
        removeUnfinishedWrites(settingsPath);
        EXPECT_EQ(test_support::folderEntries(folder.path()), "self-update.ini");
    }
}

TEST(UnfinishedWrites, aDeadWritersLockBehindAnEmptyRemovalLockGoesAtOnce)
{
    const test_support::TemporaryFolder folder;
    const QString settingsPath = QString::fromStdString(folder.writeFile("self-update.ini", "[a]\nb=1\n"));
    // A writer killed while it held the lock, then one killed before it wrote who it was into the
    // removal lock it made to take the first one's over.
    runKilledWithLock(settingsPath + ".lock");
    folder.writeFile("self-update.ini.lock.rmlock", "");
    ASSERT_EQ(test_support::folderEntries(folder.path()),
        "self-update.ini, self-update.ini.lock, self-update.ini.lock.rmlock");

    removeUnfinishedWrites(settingsPath);

    EXPECT_EQ(test_support::folderEntries(folder.path()), "self-update.ini");
    // The next write of the settings takes its lock without waiting for either to age.
    QLockFile writer(settingsPath + ".lock");
    EXPECT_TRUE(writer.tryLock(0));
}

// Qt's lock would read a FIFO in a lock's place to judge it, and wait for a writer of it for good.
TEST(UnfinishedWrites, aFifoInThePlaceOfALockLeavesTheUnfinishedWritesAtOnce)
{
    for (const std::string fifo : {"self-update.ini.lock", "self-update.ini.lock.rmlock"}) {
        SCOPED_TRACE(fifo);
        const test_support::TemporaryFolder folder;
        const QString settingsPath = QString::fromStdString(folder.writeFile("self-update.ini", "[a]\nb=1\n"));
        if (fifo.ends_with(".rmlock")) {
            // A dead writer's lock, which is removed under the removal lock.
            runKilledWithLock(settingsPath + ".lock");
        }
        ASSERT_EQ(::mkfifo(folder.filePath(fifo).c_str(), 0600), 0);
        folder.writeFile("self-update.ini.UnDone", "an earlier new copy");
        const std::string before = test_support::folderEntries(folder.path());

        removeUnfinishedWrites(settingsPath);

        EXPECT_EQ(test_support::folderEntries(folder.path()), before);
    }
}

TEST(UnfinishedWrites, aMissingFolderIsNoError)
{
    const test_support::TemporaryFolder folder;
    removeUnfinishedWrites(QString::fromStdString(folder.filePath("missing/self-update.ini")));
    EXPECT_TRUE(QDir(QString::fromStdString(folder.path())).isEmpty());
}

TEST(UnfinishedWrites, onlyWhatIsNamedAfterTheSettingsMayBeLeftBehind)
{
    const test_support::TemporaryFolder folder;
    const QString settingsPath = QString::fromStdString(folder.writeFile("self-update.ini", "[a]\nb=1\n"));
    folder.writeFile("launcher.ini.lock", "");
    folder.writeFile("xself-update.ini.ABCDEF", "");
    EXPECT_FALSE(mayHoldUnfinishedWrites(settingsPath));
    for (const std::string name : {"self-update.ini.lock", "self-update.ini.lock.rmlock", "self-update.ini.UnDone"}) {
        const std::string left = folder.writeFile(name, "");
        EXPECT_TRUE(mayHoldUnfinishedWrites(settingsPath)) << name;
        removeUnfinishedWrites(settingsPath);
        EXPECT_FALSE(mayHoldUnfinishedWrites(settingsPath)) << name;
    }
    EXPECT_TRUE(mayHoldUnfinishedWrites(QString::fromStdString(folder.filePath("missing/self-update.ini"))));
}

} // namespace
} // namespace zel::settings
