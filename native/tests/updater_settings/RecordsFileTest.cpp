// The updater's records in "self-update.ini", opened and written as the updater does.

#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_settings/MountPoint.h"
#include "zel/updater_settings/SelfUpdateSettings.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/HardLinkRefusal.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/FoundLocks.h"
#include "tests/support/settings_locks/GivenUpWrites.h"

#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zel::updater_settings {
namespace {

namespace fs = std::filesystem;

// Install folders whose files the records name: one with characters outside the basic plane.
const std::vector<std::string> installFolders{"/games/Varnholt Zel/ZELlauncher",
    "/home/\xf0\x9f\x98\x80/\xf0\xa0\xae\xb7\xe9\x87\x8e \xc3\xa9t\xc3\xa9/ZELlauncher"};

std::vector<std::string> filesBelow(const std::string& installFolder, int version)
{
    return {installFolder + "/ZELlauncher", installFolder + "/gui/index.html",
        installFolder + "/gui/v" + std::to_string(version) + ".js"};
}

// A few writes of the records for each install folder, on the file as it is: each answers true and
// is read back afresh (under a name of the folder Qt has read no file by) as written, with nothing
// left beside the file.
void expectEveryRecordsWriteKept(const test_support::TemporaryFolder& folder)
{
    const std::string config = folder.filePath("config");
    const auto records = settings::openSettingsFile(QString::fromStdString(config + "/self-update.ini"));
    int aliases = 0;
    for (const std::string& installFolder : installFolders) {
        for (const int version : {2, 3}) {
            SCOPED_TRACE(installFolder + " " + std::to_string(version));
            const MountPoint mountPoint{"master", std::to_string(version) + ".0.0.0"};
            writeMountPoint(*records, launcherComponent, mountPoint);
            writeComponentFiles(*records, launcherComponent, filesBelow(installFolder, version));
            EXPECT_TRUE(settings::writeSettingsFile(*records));
            EXPECT_EQ(records->status(), QSettings::NoError);

            const std::string alias = folder.filePath("alias-" + std::to_string(++aliases));
            fs::create_directory_symlink(config, alias);
            const auto fresh = settings::openSettingsFile(QString::fromStdString(alias + "/self-update.ini"));
            EXPECT_EQ(readMountPoint(*fresh, launcherComponent), mountPoint);
            EXPECT_EQ(readComponentFiles(*fresh, launcherComponent), filesBelow(installFolder, version));
            std::set<std::string> beside;
            for (const auto& entry : fs::directory_iterator(config)) {
                beside.insert(entry.path().filename().string());
            }
            EXPECT_EQ(beside, std::set<std::string>{"self-update.ini"});
        }
    }
}

// Records that hold a line Qt's INI format writes back under another name, or none: every write
// is kept.
TEST(RecordsFileTest, everyRecordsWriteIsKeptWhateverLineTheFileHeld)
{
    const std::string recorded = "[mount-point-desktop-zel-launcher]\nchannel=master\nversion=1.0.0.0\n";
    for (const std::string& line : {std::string(), std::string("[/]\nk=1\n"), std::string("[General]\ng\\\\=1\n"),
             std::string("[G\x89\x65neral./k=1\n=g=[9]\n")}) {
        SCOPED_TRACE(line);
        const test_support::TemporaryFolder folder;
        folder.writeFile("config/self-update.ini", recorded + line);
        expectEveryRecordsWriteKept(folder);
    }
}

// Where the file system refuses hard links, the stub and every records write are kept.
TEST(RecordsFileTest, whereHardLinksAreRefusedTheStubAndEveryRecordsWriteAreKept)
{
    test_support::runInFreshProcess([] {
        ASSERT_TRUE(test_support::refuseHardLinks());
        const test_support::TemporaryFolder folder;
        const QString path = QString::fromStdString(folder.filePath("config/self-update.ini"));
        writeStubIfMissing(path, "master", fundamentals::Version{1, 0, 0, 0});
        const auto stub = settings::openSettingsFile(path);
        EXPECT_EQ(readMountPoint(*stub, updaterComponent), (MountPoint{"master", "1.0.0.0"}));
        expectEveryRecordsWriteKept(folder);
    });
}

// A write of the records beside each lock it can find in the place of its own.
TEST(RecordsFileTest, aWriteRemovesWhatADeadWriterLeftAndGivesUpAtOnceOnAnythingElseInThePlaceOfTheLock)
{
    const test_support::TemporaryFolder folder;
    const std::string file = folder.filePath("config/self-update.ini");
    test_support::expectWritesBesideFoundLocks({
        [&file] { return file; },
        [&file](const QString& value) {
            const auto records = settings::openSettingsFile(QString::fromStdString(file));
            writeMountPoint(*records, launcherComponent, MountPoint{value.toStdString(), "2.0.0.0"});
            (void)settings::saveSettingsFile(*records);
        },
        [&file] { return test_support::valueInFile(file, "channel"); },
    });
}

// The records' write given up on a lock that another writer keeps: neither a later object on the
// file nor its end writes it; the next write asked for does.
TEST(RecordsFileTest, aWriteGivenUpLandsOnlyWithAWriteAskedForOnceTheLockIsGone)
{
    const test_support::TemporaryFolder folder;
    const std::string file = folder.filePath("config/self-update.ini");
    test_support::expectGivenUpWritesLandOnlyWhenAsked({
        [&file] { return file; },
        "channel",
        [&file](const QString& value) {
            const auto records = settings::openSettingsFile(QString::fromStdString(file));
            writeMountPoint(*records, launcherComponent, MountPoint{value.toStdString(), "2.0.0.0"});
            return settings::saveSettingsFile(*records);
        },
        [&file] {
            const auto records = settings::openSettingsFile(QString::fromStdString(file));
            return QString::fromStdString(readMountPoint(*records, launcherComponent).channel);
        },
        [&file] { return settings::saveSettingsFile(*settings::openSettingsFile(QString::fromStdString(file))); },
    });
}

} // namespace
} // namespace zel::updater_settings
