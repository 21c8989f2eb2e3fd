#include "platform/registry/RegistryKey.h"

#include "platform/registry/RegistryHives.h"

#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/settings_locks/FoundLocks.h"
#include "tests/support/settings_locks/GivenUpWrites.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {
namespace {

using zel::test_support::IsolatedFolderRoots;

const QString driverClassKey = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}");

// Every test starts from empty hives of its own.
class RegistryKeyTest : public ::testing::Test {
protected:
    IsolatedFolderRoots roots;
};

TEST_F(RegistryKeyTest, hivesLiveUnderTheRegistryRoot)
{
    const QString root = QString::fromStdString(roots.root("ZEL_REGISTRY_ROOT"));
    EXPECT_EQ(hiveFolder(), root);
    EXPECT_EQ(hiveFile("HKEY_CURRENT_USER"), root + "/HKEY_CURRENT_USER.ini");
    EXPECT_EQ(hiveFile("hkcu"), root + "/HKEY_CURRENT_USER.ini");
    EXPECT_EQ(hiveFile("HKEY_LOCAL_MACHINE"), root + "/HKEY_LOCAL_MACHINE.ini");
    EXPECT_EQ(hiveFile("HKLM"), root + "/HKEY_LOCAL_MACHINE.ini");
    EXPECT_TRUE(hiveFile("HKEY_CLASSES_ROOT").isEmpty());
}

TEST_F(RegistryKeyTest, withoutARegistryRootTheHivesLiveInTheConfigurationFolder)
{
    ::unsetenv("ZEL_REGISTRY_ROOT");
    EXPECT_EQ(hiveFolder(), QString::fromStdString(roots.root("XDG_CONFIG_HOME")) + "/zel-registry");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(hiveFolder(), QString::fromStdString(roots.root("HOME")) + "/.config/zel-registry");
}

TEST_F(RegistryKeyTest, writtenValuesAreReadBackThroughAnotherKeyObject)
{
    {
        RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Valve\\Steam"));
        ASSERT_TRUE(key.setValue("SteamPath", QStringLiteral("/home/player/.steam")));
        EXPECT_EQ(key.status(), QSettings::NoError);
    }
    EXPECT_TRUE(QFile::exists(hiveFile("HKEY_CURRENT_USER")));

    const RegistryKey key(QStringLiteral("HKEY_CURRENT_USER/SOFTWARE/Valve/Steam"));
    EXPECT_TRUE(key.contains("SteamPath"));
    EXPECT_EQ(key.value("SteamPath").toString(), "/home/player/.steam");
    EXPECT_FALSE(key.contains("Language"));
    EXPECT_EQ(key.value("Language", QStringLiteral("english")).toString(), "english");
    EXPECT_FALSE(key.value("Language").isValid());

    // The other hive holds nothing of it.
    const RegistryKey machine(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Valve\\Steam"));
    EXPECT_FALSE(machine.contains("SteamPath"));
}

TEST_F(RegistryKeyTest, textAndBinaryValuesKeepTheirType)
{
    QByteArray binary;
    for (int byte = 0; byte < 256; ++byte) {
        binary.append(static_cast<char>(byte));
    }
    const QList<QPair<QString, QVariant>> values = {
        {"plain", QStringLiteral("31.0.15.3713")},
        {"empty", QString()},
        {"spaces", QStringLiteral("  leading and trailing  ")},
        {"punctuation", QStringLiteral("a, b; c = \"d\" [e] #f \\g")},
        {"looksBinary", QStringLiteral("@ByteArray(abc)")},
        {"lines", QStringLiteral("first\nsecond\r\n")},
        {"unicode", QStringLiteral("Grafik ü – 显卡")},
        {"binary", binary},
        {"emptyBinary", QByteArray()},
    };
    {
        RegistryKey key(QStringLiteral("HKCU\\SOFTWARE\\Varnholt Zel\\ZELlauncher"));
        for (const auto& [name, value] : values) {
            ASSERT_TRUE(key.setValue(name, value)) << name.toStdString();
        }
    }
    const RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Varnholt Zel\\ZELlauncher"));
    for (const auto& [name, value] : values) {
        const QVariant read = key.value(name);
        EXPECT_EQ(read.userType(), value.userType()) << name.toStdString();
        EXPECT_EQ(read, value) << name.toStdString();
    }
}

TEST_F(RegistryKeyTest, groupsNavigateSubKeys)
{
    {
        RegistryKey key(driverClassKey);
        key.beginGroup("0000");
        key.setValue("DriverDesc", QStringLiteral("Vendor Graphics 1"));
        key.endGroup();
        key.beginGroup("0001");
        key.setValue("DriverDesc", QStringLiteral("Vendor Graphics 2"));
        key.endGroup();
        key.beginGroup("Properties\\Deeper");
        key.setValue("Hidden", QStringLiteral("x"));
        key.endGroup();
        key.setValue("Class", QStringLiteral("Display"));
    }

    RegistryKey key(driverClassKey);
    QStringList groups = key.childGroups();
    groups.sort();
    EXPECT_EQ(groups, QStringList({"0000", "0001", "Properties"}));
    EXPECT_EQ(key.childKeys(), QStringList({"Class"}));

    key.beginGroup("0001");
    EXPECT_EQ(key.value("DriverDesc").toString(), "Vendor Graphics 2");
    EXPECT_TRUE(key.childGroups().isEmpty());
    key.endGroup();
    key.beginGroup("Properties");
    EXPECT_EQ(key.childGroups(), QStringList({"Deeper"}));
    key.beginGroup("Deeper");
    EXPECT_TRUE(key.contains("Hidden"));
    key.endGroup();
    key.endGroup();

    // Leaving more groups than were entered stays on the opened key.
    key.endGroup();
    EXPECT_EQ(key.value("Class").toString(), "Display");

    const RegistryKey parent(QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Class"));
    EXPECT_EQ(parent.childGroups(), QStringList({"{4d36e968-e325-11ce-bfc1-08002be10318}"}));
}

TEST_F(RegistryKeyTest, valueNamesMayHoldPathSeparators)
{
    const QString layersKey
        = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers");
    const QStringList names = {"/opt/games/Game.exe", "C:\\Games\\Game.exe", "100%/2F%25", "%", ""};
    {
        RegistryKey key(layersKey);
        for (const QString& name : names) {
            ASSERT_TRUE(key.setValue(name, QStringLiteral("~ RUNASADMIN ") + name));
        }
    }
    const RegistryKey key(layersKey);
    EXPECT_TRUE(key.childGroups().isEmpty());
    QStringList stored = key.childKeys();
    stored.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(stored, expected);
    for (const QString& name : names) {
        EXPECT_EQ(key.value(name).toString(), QStringLiteral("~ RUNASADMIN ") + name) << name.toStdString();
    }
    EXPECT_FALSE(key.contains("/opt/games"));
}

TEST_F(RegistryKeyTest, removeDeletesOnlyTheValue)
{
    RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\NIV.com\\Vessa"));
    key.setValue("refreshToken", QStringLiteral("token"));
    key.setValue("other", QStringLiteral("stays"));
    key.beginGroup("refreshToken");
    key.setValue("inside", QStringLiteral("sub-key value"));
    key.endGroup();

    EXPECT_TRUE(key.remove("refreshToken"));
    EXPECT_FALSE(key.contains("refreshToken"));
    EXPECT_FALSE(key.remove("refreshToken"));
    EXPECT_FALSE(key.remove("neverWritten"));

    const RegistryKey reread(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\NIV.com\\Vessa"));
    EXPECT_FALSE(reread.contains("refreshToken"));
    EXPECT_EQ(reread.value("other").toString(), "stays");
    EXPECT_EQ(reread.childGroups(), QStringList({"refreshToken"}));
}

TEST_F(RegistryKeyTest, aRootWithoutAHiveReadsNothingAndWritesNothing)
{
    RegistryKey key(QStringLiteral("HKEY_CLASSES_ROOT\\.txt"));
    EXPECT_EQ(key.status(), QSettings::AccessError);
    EXPECT_FALSE(key.setValue("Content Type", QStringLiteral("text/plain")));
    EXPECT_FALSE(key.contains("Content Type"));
    EXPECT_EQ(key.value("Content Type", 7).toInt(), 7);
    EXPECT_TRUE(key.childGroups().isEmpty());
    key.beginGroup("x");
    key.endGroup();
}

TEST_F(RegistryKeyTest, anUnwritableHiveReportsTheFailure)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "Permissions do not bind the root user.";
    }
    const QString folder = hiveFolder();
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Varnholt Zel\\ZELlauncher"));
    EXPECT_FALSE(key.setValue("refresh_token", QByteArray("protected")));
    EXPECT_EQ(key.status(), QSettings::AccessError);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Earlier builds wrote the hive with Qt's own INI format and no codec: the escaped value names of
// this layer, non-ASCII text as escapes, binary values as byte arrays.
TEST_F(RegistryKeyTest, aHiveOfEarlierBuildsReadsTheSameBeforeAndAfterAWrite)
{
    // A sealed token's bytes: any byte, those Qt escapes among them.
    const QByteArray sealed = QByteArray::fromHex("00010a0d2022282c3b3d5c7f80c3fe29ff");
    const QList<QPair<QString, QVariant>> values = {
        {"refresh_token", sealed},
        {"refreshToken", QStringLiteral("eyJhbGciOi.refresh.token")},
        {"Language", QString()},
        {"InstallPath", QStringLiteral("/home/sp\u00e9l; \"x\" = y, z \\w")},
        {"DriverDesc", QStringLiteral("Grafik \u2013 \u663e\u5361 \U0001F3AE")},
        {"C:\\Games\\Game.exe", QStringLiteral("~ RUNASADMIN")},
    };
    {
        QSettings earlier(hiveFile("HKCU"), QSettings::IniFormat);
        earlier.beginGroup(QStringLiteral("SOFTWARE/Varnholt Zel/ZELlauncher"));
        for (const auto& [name, value] : values) {
            earlier.setValue(QString(name).replace(QLatin1Char('\\'), QLatin1String("%5C")), value);
        }
        earlier.setValue(QStringLiteral("Sub/inside"), QStringLiteral("sub-key value"));
    }
    const auto readsTheSame = [&values] {
        RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Varnholt Zel\\ZELlauncher"));
        EXPECT_EQ(key.status(), QSettings::NoError);
        for (const auto& [name, value] : values) {
            EXPECT_EQ(key.value(name).userType(), value.userType()) << name.toStdString();
            EXPECT_EQ(key.value(name), value) << name.toStdString();
        }
        key.beginGroup(QStringLiteral("Sub"));
        EXPECT_EQ(key.value(QStringLiteral("inside")).toString(), QStringLiteral("sub-key value"));
    };
    readsTheSame();
    RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Varnholt Zel\\ZELlauncher"));
    ASSERT_TRUE(key.setValue(QStringLiteral("Version"), QStringLiteral("2.1")));
    readsTheSame();
}

// A damaged line does not cost the hive's other values, and the next write leaves it out.
TEST_F(RegistryKeyTest, aDamagedLineOfTheHiveIsLeftOutAndTheRestReads)
{
    QFile hive(hiveFile("HKCU"));
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
    hive.write("[SOFTWARE\nname=text\n[Other]\nnot a value\nx=1\n");
    hive.close();
    RegistryKey key(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE"));
    EXPECT_EQ(key.status(), QSettings::NoError);
    EXPECT_EQ(key.value(QStringLiteral("name")).toString(), QStringLiteral("text"));
    ASSERT_TRUE(key.setValue(QStringLiteral("added"), QStringLiteral("value")));

    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_EQ(hive.readAll(), "[Other]\nx=1\n\n[SOFTWARE]\nadded=value\nname=text\n");
}

mode_t modeOf(const QString& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 0777;
}

TEST_F(RegistryKeyTest, aDeadWritersLockOfTheHiveGoesAndALiveWritersFailsTheWriteWithinTheBound)
{
    for (const bool writerRuns : {false, true}) {
        SCOPED_TRACE(writerRuns ? "a writer that runs" : "a writer that is gone");
        // A new run, so that the settings' bound is read from the environment: a live writer's
        // lock is given up at once.
        zel::test_support::runInFreshProcess([writerRuns] {
            ASSERT_EQ(::setenv(zel::settings::lockWaitVariable, "0", 1), 0);
            const QString key = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Maker\\Launcher");
            ASSERT_TRUE(RegistryKey(key).setValue("RefreshToken", QStringLiteral("first")));
            std::optional<zel::test_support::LockHolder> holder;
            zel::test_support::placeWritersLock(
                hiveFile("HKEY_CURRENT_USER").toStdString() + ".lock", writerRuns, holder);
            {
                RegistryKey written(key);
                EXPECT_EQ(written.setValue("RefreshToken", QStringLiteral("second")), !writerRuns);
            }
            // What the next start reads.
            const std::string hive = zel::test_support::fileContent(hiveFile("HKEY_CURRENT_USER").toStdString());
            EXPECT_NE(hive.find(writerRuns ? "RefreshToken=first" : "RefreshToken=second"), std::string::npos) << hive;
        });
    }
}

TEST_F(RegistryKeyTest, aWriteOfTheHiveRemovesWhatADeadWriterLeftAndGivesUpAtOnceOnAnythingElseInThePlaceOfItsLock)
{
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Maker\\Launcher");
    zel::test_support::expectWritesBesideFoundLocks({
        [] { return hiveFile("HKEY_CURRENT_USER").toStdString(); },
        [&key](const QString& value) { (void)RegistryKey(key).setValue("RefreshToken", value); },
        [] { return zel::test_support::valueInFile(hiveFile("HKEY_CURRENT_USER").toStdString(), "RefreshToken"); },
    });
}

// The token's write given up on a lock that another writer keeps: neither a later key on the hive
// nor the token's load writes it; the next write asked for does.
TEST_F(RegistryKeyTest, aWriteOfTheHiveGivenUpLandsOnlyWithAWriteAskedForOnceTheLockIsGone)
{
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Maker\\Launcher");
    zel::test_support::expectGivenUpWritesLandOnlyWhenAsked({
        [] { return hiveFile("HKEY_CURRENT_USER").toStdString(); },
        "RefreshToken",
        [&key](const QString& value) { return RegistryKey(key).setValue("RefreshToken", value); },
        [&key] { return RegistryKey(key).value("RefreshToken").toString(); },
        [&key] { return RegistryKey(key).setValue("Asked", QStringLiteral("yes")); },
    });
}

TEST_F(RegistryKeyTest, aCopyThatAKilledWriteLeftBesideTheHiveGoesWithTheNextWrite)
{
    const std::string hive = hiveFile("HKEY_CURRENT_USER").toStdString();
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Maker\\Launcher");
    ASSERT_TRUE(RegistryKey(key).setValue("RefreshToken", QStringLiteral("first")));
    const std::string leftover = hive + ".AbCdEf";
    std::filesystem::copy_file(hive, leftover);

    ASSERT_TRUE(RegistryKey(key).setValue("RefreshToken", QStringLiteral("second")));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(RegistryKey(key).value("RefreshToken").toString(), "second");
}

TEST_F(RegistryKeyTest, theCurrentUsersHiveIsKeptOwnerOnly)
{
    const QString folder = hiveFolder();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    {
        RegistryKey machine(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt Zel"));
        ASSERT_TRUE(machine.setValue("InstallPath", QStringLiteral("/opt/zel")));
    }
    // The machine hive is for every user.
    EXPECT_EQ(modeOf(folder), 0755u);

    RegistryKey user(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Varnholt Zel\\ZELlauncher"));
    ASSERT_TRUE(user.setValue("refresh_token", QByteArray("protected")));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(hiveFile("HKCU")), 0600u);

    // A file loosened since is tightened by the next write.
    ::chmod(QFile::encodeName(hiveFile("HKCU")).constData(), 0644);
    ASSERT_TRUE(user.setValue("refresh_token", QByteArray("again")));
    EXPECT_EQ(modeOf(hiveFile("HKCU")), 0600u);
}

} // namespace
} // namespace platform::registry
