#include "zel/ea_handling/EaGameDirectories.h"

#include "zel/file_system/PathError.h"
#include "zel/fundamentals/Platforms.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <map>
#include <string>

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

    [[nodiscard]] std::size_t savingLines() const
    {
        std::size_t count = 0;
        for (const std::string& line : m_log.lines()) {
            count += line.rfind("Saving '", 0) == 0 ? 1 : 0;
        }
        return count;
    }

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

} // namespace
} // namespace zel::ea_handling
