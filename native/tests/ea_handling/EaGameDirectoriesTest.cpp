#include "zel/ea_handling/EaGameDirectories.h"

#include "zel/ea_handling/EaDetector.h"
#include "zel/file_system/PathError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/DoorRefusal.h"
#include "tests/support/settings_locks/FoundLocks.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zel::ea_handling {
namespace {

using environment::ZelGameId;
using file_system::Path;
namespace game_ids = environment::game_ids;
namespace platforms = fundamentals::platforms;

class EaGameDirectoriesTest : public ::testing::Test {
protected:
    [[nodiscard]] QString configFolder() const { return QString::fromStdString(m_config.path()); }
    [[nodiscard]] std::string filePath() const { return m_config.filePath("EaAppDetection.ini"); }

    [[nodiscard]] std::string fileText() const
    {
        QFile file(QString::fromStdString(filePath()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // What the file holds, read afresh by another settings object.
    [[nodiscard]] std::map<ZelGameId, Path> recorded() const
    {
        QSettings settings(QString::fromStdString(filePath()), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        return storedGameDirectories(settings);
    }

    // What Qt's own INI format reads from the text, through a file of its own: Qt keeps what it
    // read of a file for every later object on that name.
    [[nodiscard]] std::map<ZelGameId, Path> readByQtsIniFormat(const std::string& text) const
    {
        const test_support::TemporaryFolder copy;
        QSettings settings(QString::fromStdString(copy.writeFile("copy.ini", text)), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        return storedGameDirectories(settings);
    }

    [[nodiscard]] std::size_t linesStartingWith(const std::string& start) const
    {
        std::size_t count = 0;
        for (const std::string& line : m_log.lines()) {
            count += line.rfind(start, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    [[nodiscard]] std::size_t savingLines() const { return linesStartingWith("Saving '"); }

    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_config;
    test_support::TemporaryFolder m_games;
};

TEST_F(EaGameDirectoriesTest, aLauncherOfAnotherPlatformWritesNothing)
{
    for (const auto& platform : {platforms::steam, platforms::origin, platforms::epic}) {
        (void)storeGameDirectory(Path(m_games.path()), platform, game_ids::tallis, configFolder());
    }
    EXPECT_EQ(fileText(), "");
    EXPECT_EQ(savingLines(), 0U);

    // An existing record stays as it is too.
    m_config.writeFile("EaAppDetection.ini", "[InstallPaths]\ntallis=/elsewhere\n");
    (void)storeGameDirectory(Path(m_games.path()), platforms::steam, game_ids::tallis, configFolder());
    EXPECT_EQ(fileText(), "[InstallPaths]\ntallis=/elsewhere\n");
}

TEST_F(EaGameDirectoriesTest, aCopyThatAKilledWriteLeftGoesWhenTheFileIsOpened)
{
    m_config.writeFile("EaAppDetection.ini", "[InstallPaths]\ntallis=/elsewhere\n");
    m_config.writeFile("EaAppDetection.ini.AbCdEf", "[InstallPaths]\ntallis=/half");
    (void)storeGameDirectory(Path(m_games.path()), platforms::steam, game_ids::tallis, configFolder());
    EXPECT_FALSE(std::filesystem::exists(m_config.filePath("EaAppDetection.ini.AbCdEf")));
    EXPECT_EQ(fileText(), "[InstallPaths]\ntallis=/elsewhere\n");
}

// The file is opened on the window's thread while the launcher is built: where the door refuses
// it, the launcher goes on without the detection, with a line, and the file stays as it was.
TEST_F(EaGameDirectoriesTest, whereTheDoorRefusesTheFileTheLauncherGoesOnWithoutTheDetection)
{
    const std::string before = "[InstallPaths]\ntallis=/elsewhere\n";
    test_support::runWhereTheDoorRefuses(
        [this, &before] {
            m_config.writeFile("EaAppDetection.ini", before);
            return filePath();
        },
        [this, &before] {
            settings::EndingSettings opened
                = storeGameDirectory(Path(m_games.path()), platforms::eaApp, game_ids::tallis, configFolder());
            EXPECT_EQ(opened, nullptr);
            EXPECT_EQ(linesStartingWith("The game folders of the EA app are neither read nor recorded in this run. "
                                        "Failed performing an operation upon the file '"
                          + filePath() + "'."),
                1U);
            EXPECT_EQ(savingLines(), 0U);
            EXPECT_EQ(fileText(), before);

            EaDetector detector(std::move(opened));
            EXPECT_TRUE(detector.detect().empty());
            EXPECT_TRUE(m_log.contains("No games detected for platform 'eaApp'."));
        });
}

TEST_F(EaGameDirectoriesTest, theFolderIsRecordedOnceAndAMovedInstallationOverwritesIt)
{
    const Path first(m_games.path() + "/first");
    const Path moved(m_games.path() + "/moved über");

    (void)storeGameDirectory(first, platforms::eaApp, game_ids::grimoval3, configFolder());
    (void)storeGameDirectory(Path(first.text() + "/."), platforms::eaApp, game_ids::grimoval3, configFolder());
    EXPECT_EQ(recorded(), (std::map<ZelGameId, Path>{{game_ids::grimoval3, first}}));
    EXPECT_EQ(savingLines(), 1U);

    (void)storeGameDirectory(moved, platforms::eaApp, game_ids::grimoval3, configFolder());
    (void)storeGameDirectory(first, platforms::eaApp, game_ids::tallis, configFolder());
    EXPECT_EQ(recorded(), (std::map<ZelGameId, Path>{{game_ids::grimoval3, moved}, {game_ids::tallis, first}}));
    EXPECT_EQ(recorded().at(game_ids::grimoval3).text(), moved.text());
    EXPECT_TRUE(m_log.contains("Saving '" + moved.text() + "' as game directory of 'grimoval3'."));
    EXPECT_TRUE(m_log.contains("Checking if stored game directory is same as current directory of 'grimoval3'."));
    EXPECT_EQ(savingLines(), 3U);
}

TEST_F(EaGameDirectoriesTest, anUnusableRecordIsOverwritten)
{
    m_config.writeFile("EaAppDetection.ini", "[InstallPaths]\ntallis=\nvantor3104=\"bad|path\"\n");
    EXPECT_THROW((void)recorded(), file_system::PathError);

    const Path current(m_games.path());
    (void)storeGameDirectory(current, platforms::eaApp, game_ids::tallis, configFolder());
    (void)storeGameDirectory(current, platforms::eaApp, game_ids::vantor3104, configFolder());
    EXPECT_EQ(recorded(), (std::map<ZelGameId, Path>{{game_ids::tallis, current}, {game_ids::vantor3104, current}}));
}

TEST_F(EaGameDirectoriesTest, aRemovedFolderLeavesTheOthers)
{
    auto settings = storeGameDirectory(Path(m_games.path()), platforms::eaApp, game_ids::tallis, configFolder());
    (void)storeGameDirectory(Path(m_games.path()), platforms::eaApp, game_ids::vantor3104, configFolder());
    settings->sync();

    removeGameDirectory(*settings, game_ids::tallis);
    EXPECT_EQ(recorded(), (std::map<ZelGameId, Path>{{game_ids::vantor3104, Path(m_games.path())}}));
    EXPECT_TRUE(m_log.contains("Removing game directory of 'tallis'."));
}

// The file as the build before wrote it, through Qt's INI format with UTF-8: read the same, and kept
// by a later record.
TEST_F(EaGameDirectoriesTest, aFileWrittenByQtsIniFormatReadsTheSameAndKeepsItsRecords)
{
    const std::map<ZelGameId, Path> written{
        {game_ids::tallis, Path(m_games.path() + "/moved über, Édition = 2; #1")},
        {game_ids::vantor3104, Path(m_games.path() + "/日本語/[Spiel]")},
    };
    const test_support::TemporaryFolder made;
    {
        QSettings qt(QString::fromStdString(made.filePath("made.ini")), QSettings::IniFormat);
        qt.setIniCodec("UTF-8");
        qt.beginGroup(QStringLiteral("InstallPaths"));
        for (const auto& [gameId, folder] : written) {
            qt.setValue(gameId.text(), QString::fromStdString(folder.text()));
        }
    }
    m_config.writeFile("EaAppDetection.ini", test_support::fileContent(made.filePath("made.ini")));
    EXPECT_EQ(readByQtsIniFormat(fileText()), written);

    const auto opened
        = storeGameDirectory(written.at(game_ids::tallis), platforms::eaApp, game_ids::tallis, configFolder());
    EXPECT_EQ(storedGameDirectories(*opened), written);
    EXPECT_EQ(savingLines(), 0U) << "the recorded folder reads as the same";

    (void)storeGameDirectory(Path(m_games.path()), platforms::eaApp, game_ids::grimoval3, configFolder());
    std::map<ZelGameId, Path> expected = written;
    expected.emplace(game_ids::grimoval3, Path(m_games.path()));
    EXPECT_EQ(readByQtsIniFormat(fileText()), expected);
}

// A lock beside the file of a writer that is gone, or held by one that runs; where the tests run as
// root, it is another user's. The dead writer's goes and the record is written; the live writer's
// fails the write within the bound (none in this run), with a line naming the lock and the file, and
// the launcher goes on: its next write, once the lock is given back, writes the record too.
TEST_F(EaGameDirectoriesTest, aDeadWritersLockGoesAndALiveWritersFailsTheRecordWithinTheBound)
{
    for (const bool writerRuns : {false, true}) {
        SCOPED_TRACE(writerRuns ? "a writer that runs" : "a writer that is gone");
        // A new run, so that the settings' bound is read from the environment.
        test_support::runInFreshProcess([this, writerRuns] {
            ASSERT_EQ(::setenv(settings::lockWaitVariable, "0", 1), 0);
            const Path first(m_games.path() + "/first");
            const Path moved(m_games.path() + "/moved");
            m_config.writeFile(
                "EaAppDetection.ini", "[InstallPaths]\ntallis=" + first.text() + "\nvantor3104=" + first.text() + "\n");
            test_support::handOver(m_config.path());
            const std::string lock = filePath() + ".lock";
            std::optional<test_support::LockHolder> holder;
            test_support::placeWritersLock(lock, writerRuns, holder);

            settings::EndingSettings detection;
            EXPECT_TRUE(test_support::checkUnprivileged([&] {
                detection = storeGameDirectory(moved, platforms::eaApp, game_ids::tallis, configFolder());
                return true;
            }));
            EXPECT_EQ(readByQtsIniFormat(fileText()).at(game_ids::tallis), writerRuns ? first : moved);
            EXPECT_EQ(std::filesystem::exists(lock), writerRuns);
            EXPECT_EQ(m_log.contains("The settings file '" + filePath() + "' was not written: its lock '" + lock
                              + "' is still held by another writer after 0 ms.",
                          Poco::Message::PRIO_WARNING),
                writerRuns);
            // The lock is the reason, said once.
            EXPECT_FALSE(m_log.contains("could not be saved"));
            EXPECT_EQ(m_log.contains("Removed the lock '" + lock + "'"), !writerRuns);

            if (holder.has_value()) {
                holder->release();
            }
            EXPECT_TRUE(test_support::checkUnprivileged([&] {
                removeGameDirectory(*detection, game_ids::vantor3104);
                detection.reset();
                return true;
            }));
            EXPECT_EQ(readByQtsIniFormat(fileText()), (std::map<ZelGameId, Path>{{game_ids::tallis, moved}}));
            EXPECT_EQ(linesStartingWith("The settings file '"), writerRuns ? 1U : 0U);
        });
    }
}

// The record beside each lock the detection file's write can find in the place of its own.
TEST_F(EaGameDirectoriesTest, aRecordRemovesWhatADeadWriterLeftAndGivesUpAtOnceOnAnythingElseInThePlaceOfTheLock)
{
    test_support::expectWritesBesideFoundLocks({
        [this] { return filePath(); },
        [this](const QString& value) {
            (void)storeGameDirectory(
                Path(m_games.path() + "/" + value.toStdString()), platforms::eaApp, game_ids::tallis, configFolder());
        },
        [this] {
            const QString stored = test_support::valueInFile(filePath(), game_ids::tallis.text().toStdString());
            return stored.mid(static_cast<int>(m_games.path().size()) + 1);
        },
    });
}

// In a new run, whose mounts nobody else sees: the folder (holding the file) on a small file system
// with no page free, a moved folder recorded there (refused), then the filler removed and another
// record forgotten; 0 when the refusal was said with the file as it was and the later write holds both.
const test_support::ProgramEntry recordOnAFullDisk{
    "record a game folder on a full disk", [](const test_support::EntryArguments& arguments) {
        const std::string& config = arguments.at(0);
        const std::string file = config + "/EaAppDetection.ini";
        const std::string before = test_support::fileContent(file);
        test_support::mountSmallFileSystem(config, 0);
        const test_support::DefaultLoggerCapture log;
        const Path moved(arguments.at(1));
        auto detection = storeGameDirectory(moved, platforms::eaApp, game_ids::tallis, QString::fromStdString(config));
        const bool refused = test_support::fileContent(file) == before
            && log.contains("The settings file '" + file + "' could not be saved. ", Poco::Message::PRIO_ERROR);
        std::filesystem::remove(config + "/" + test_support::smallFileSystemFiller);
        removeGameDirectory(*detection, game_ids::vantor3104);
        const std::string written = test_support::fileContent(file);
        const bool holdsBoth = written.find("tallis=" + moved.text() + "\n") != std::string::npos
            && written.find("vantor3104") == std::string::npos;
        std::cerr << "refused: " << refused << ", holds both: " << holdsBoth << "\n";
        return refused && holdsBoth ? 0 : 1;
    }};

// The record is a convenience: a disk too full for it leaves the file whole, says so, and the next
// write once there is space holds the record too.
TEST_F(EaGameDirectoriesTest, aFullDiskLeavesTheFileAsItWasAndTheNextWriteHoldsTheRecord)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "this machine lets no process mount a file system";
    }
    m_config.writeFile("EaAppDetection.ini", "[InstallPaths]\ntallis=/games/first\nvantor3104=/games/first\n");
    const test_support::EntryRun run
        = test_support::runEntry("record a game folder on a full disk", {m_config.path(), m_games.path()});
    EXPECT_EQ(run.exitCode(), 0) << run.standardError;
}

} // namespace
} // namespace zel::ea_handling
