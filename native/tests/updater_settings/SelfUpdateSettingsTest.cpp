/*
 * Checks how a component's channel and version land in an INI group of its own, and when a stub of
 * the updater's settings is made. The first tests drive the group name and the write directly. The
 * others go through a fixture that keeps the settings path in a temporary folder and captures the
 * log, so a stub is judged by the file and by the line logged about it. Results are read through a
 * new QSettings or as raw bytes. The last test works in the launcher's real configuration folder
 * and clears up after itself.
 */
#include "zel/updater_settings/SelfUpdateSettings.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/DoorRefusal.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/GroupOpener.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/updater_settings/MountPoint.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zel::updater_settings {
namespace {

// Reads the raw bytes, so a rewrite that kept the same settings but changed the layout would still
// show. A file that cannot be opened gives an empty text, just as an empty file does.
std::string fileText(const QString& path)
{
    std::ifstream file(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(MountPoint, theGroupIsThePrefixAndTheComponentVerbatim)
{
    // The component is appended without escaping or checking: a blank and a slash stay, and an
    // empty component leaves the bare prefix.
    EXPECT_EQ(mountPointGroup("desktop-zel-launcher"), "mount-point-desktop-zel-launcher");
    EXPECT_EQ(mountPointGroup("Odd id/1"), "mount-point-Odd id/1");
    EXPECT_EQ(mountPointGroup(""), "mount-point-");
}

TEST(MountPoint, writesChannelAndVersionIntoTheComponentsGroupOnly)
{
    const test_support::TemporaryFolder folder;
    const QString path = QString::fromStdString(folder.filePath("settings.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        // The codec has to be set on the writing and on the reading object alike: without it Qt 5
        // would take the two UTF-8 bytes of the accented letter for two Latin-1 characters.
        settings.setIniCodec("UTF-8");
        settings.setValue(QStringLiteral("top"), 1);
        writeMountPoint(settings, "component", MountPoint{"beta \xc3\xa9", "1.2.3.4"});
        // A group left open by the write would put every later key of the caller under the
        // component.
        EXPECT_EQ(settings.group(), QString());
        EXPECT_FALSE(QFile::exists(path)) << "written only when the settings object goes";
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    EXPECT_EQ(settings.value("mount-point-component/channel").toString(), QString::fromUtf8("beta \xc3\xa9"));
    EXPECT_EQ(settings.value("mount-point-component/version").toString(), "1.2.3.4");
    // The three keys are "top", the channel and the version, so the write added nothing else and
    // left the caller's own key in place.
    EXPECT_EQ(settings.allKeys().size(), 3);
}

class SelfUpdateStubTest : public testing::Test {
protected:
    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_folder;
    // Declared after m_folder because its initialiser uses the folder; members are made in the
    // order of their declaration.
    const QString m_path = selfUpdateSettingsPath(QString::fromStdString(m_folder.filePath("config")));
};

TEST_F(SelfUpdateStubTest, theFileIsSelfUpdateIniInTheConfigurationFolder)
{
    // A slash at the end, a "." step and a doubled slash all fall away, so different spellings of
    // one folder give one path.
    EXPECT_EQ(selfUpdateSettingsPath("/a/b/config/"), "/a/b/config/self-update.ini");
    EXPECT_EQ(selfUpdateSettingsPath("/a/./b//config"), "/a/b/config/self-update.ini");
}

TEST_F(SelfUpdateStubTest, anAbsentFileGetsBothGroupsWithTheChannelAndTheFullVersion)
{
    writeStubIfMissing(m_path, "master", fundamentals::Version{4, 2, 0, 4});
    EXPECT_TRUE(m_log.contains("Updater settings do not exist. Creating a stub for version '4.2.0.4'."));
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    EXPECT_EQ(
        settings.childGroups(), QStringList({"mount-point-desktop-zel-launcher", "mount-point-desktop-zel-updater"}));
    for (const QString group : {"mount-point-desktop-zel-launcher", "mount-point-desktop-zel-updater"}) {
        EXPECT_EQ(settings.value(group + "/channel").toString(), "master");
        EXPECT_EQ(settings.value(group + "/version").toString(), "4.2.0.4");
    }
    // Two groups with two keys each: the stub holds a channel and a version per component and
    // nothing more.
    EXPECT_EQ(settings.allKeys().size(), 4);
}

TEST_F(SelfUpdateStubTest, anExistingFileEvenAnEmptyOneIsLeftUntouched)
{
    // The empty text stands for a file that exists with no settings in it: existence decides, not
    // content, so a user's channel such as "beta" is not put back to the default.
    for (const std::string content : {"", "[mount-point-desktop-zel-launcher]\nchannel=beta\n"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_path).path()));
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the stub is considered. It does not create folders, hence the mkpath before
        // it.
        std::ofstream(m_path.toStdString(), std::ios::binary | std::ios::trunc) << content;
        writeStubIfMissing(m_path, "master", fundamentals::Version{4, 2, 0, 4});
        EXPECT_EQ(fileText(m_path), content);
    }
    EXPECT_FALSE(m_log.contains("Updater settings do not exist."));
}

// The launcher writes the stub on its window's thread before each update check: where the door
// refuses the file, the check goes on without it, with a line, and the next check writes it.
TEST_F(SelfUpdateStubTest, whereTheDoorRefusesTheFileNoStubIsWrittenAndTheCheckGoesOn)
{
    test_support::runWhereTheDoorRefuses(
        [this] {
            // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand
            // in a lambda that returns the path.
            EXPECT_TRUE(QDir().mkpath(QFileInfo(m_path).path()));
            return m_path.toStdString();
        },
        [this] {
            writeStubIfMissing(m_path, "master", fundamentals::Version{4, 2, 0, 4});
            EXPECT_FALSE(QFile::exists(m_path));
            EXPECT_FALSE(m_log.contains("Updater settings do not exist."));
            EXPECT_TRUE(m_log.contains("The updater settings cannot be opened; the next check writes their stub where "
                                       "they do not exist. Failed performing an operation upon the file '"
                + m_path.toStdString() + "'."));
        });
}

TEST_F(SelfUpdateStubTest, theLaunchersStubGoesIntoItsConfigurationFolderWithItsOwnVersion)
{
    const QString path = selfUpdateSettingsPath(environment::launcherConfigDirectory());
    // A file left in the real folder would count as existing, and the stub under test would not be
    // written.
    QFile::remove(path);
    writeLauncherStubIfMissing();
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    const QString version = QString::fromStdString(service_library::applicationVersion().toString(true));
    EXPECT_EQ(settings.value("mount-point-desktop-zel-updater/version").toString(), version);
    EXPECT_EQ(settings.value("mount-point-desktop-zel-launcher/channel").toString(), "master");
    // Nothing was set through the settings object that is still alive, so its end has nothing to
    // write and the file stays removed.
    QFile::remove(path);
}

} // namespace
} // namespace zel::updater_settings
