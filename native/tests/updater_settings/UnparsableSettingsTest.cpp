/*
 * Checks that a settings file Qt cannot parse is moved to its damaged copy, so that new settings
 * can be written in its place, and that any other file stays as it is. Each test puts contents at
 * the settings path, calls setAsideIfUnparsable and looks at its answer, the settings file and the
 * damaged copy together. The later tests put something in the place of the lock beside the
 * settings, where even contents that do not parse must stay.
 */
#include "zel/updater_settings/UnparsableSettings.h"

#include "zel/logging/LoggerConfiguration.h"
#include "zel/settings/SettingsFile.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/stat.h>

namespace zel::updater_settings {
namespace {

using namespace std::string_literals;

// The members build on each other in the order of their declaration: the folder gives the file's
// path, that gives the Qt path, and that gives the path of the damaged copy. Changing the order
// would use a member before it is made.
class UnparsableSettingsTest : public ::testing::Test {
protected:
    test_support::TemporaryFolder folder;
    const std::string settingsFile = folder.filePath("config/self-update.ini");
    const QString settingsPath = QString::fromStdString(settingsFile);
    const std::string damagedFile = damagedCopyPath(settingsPath).toStdString();
};

TEST_F(UnparsableSettingsTest, aFileQtCannotParseIsSetAsideAndTheSettingsAreWrittenAnew)
{
    const std::string recorded = "[mount-point-desktop-zel-launcher]\nchannel=master\nversion=1.0.0.0\n";
    struct Case {
        std::string description;
        // No file at all without contents.
        std::optional<std::string> contents;
        bool setAside;
    };
    const Case cases[]{
        {"raw bytes", "\x01\xff\xfe[\0\0\xc3garbage\n[x\n=\n\0\x01"s, true},
        {"a line that lost its value", recorded + "files\\size\n", true},
        {"a section header cut short", recorded + "[update-files-desktop-zel-lau", true},
        {"records as written", recorded, false},
        {"a comment before a blank line", ";\n \n" + recorded, false},
        {"an empty file", "", false},
        {"no file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Each round starts from the same state: no settings file and an earlier damaged copy.
        // Without this the file written at the end of one round would still be there for the "no
        // file" case.
        std::filesystem::remove(settingsFile);
        folder.writeFile("config/self-update.ini.damaged", "an earlier damaged copy");
        if (c.contents) {
            folder.writeFile("config/self-update.ini", *c.contents);
        }

        EXPECT_EQ(setAsideIfUnparsable(settingsPath), c.setAside);

        if (!c.setAside) {
            // A file that parses stays in place byte for byte, and where there was none, none is
            // made.
            EXPECT_EQ(QFileInfo::exists(settingsPath), c.contents.has_value());
            if (c.contents) {
                EXPECT_EQ(test_support::fileContent(settingsFile), *c.contents);
            }
            EXPECT_EQ(test_support::fileContent(damagedFile), "an earlier damaged copy");
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(settingsPath));
        // The newly damaged contents replace the earlier copy, so one damaged copy is kept and it
        // is the latest.
        EXPECT_EQ(test_support::fileContent(damagedFile), *c.contents);
        QSettings settings(settingsPath, QSettings::IniFormat);
        // A settings object on the same path now starts empty, and its write ends without the
        // format error that Qt reports for a malformed file.
        EXPECT_TRUE(settings.allKeys().isEmpty());
        settings.setValue("mount-point-desktop-zel-launcher/version", "2.0.0.0");
        settings.sync();
        EXPECT_EQ(settings.status(), QSettings::NoError);
    }
}

// A comment takes the blanks after it along, as Qt's INI format reads it: the indented section
// after it is a section, whose records are read.
TEST_F(UnparsableSettingsTest, aCommentBeforeAnIndentedSectionIsReadNotSetAside)
{
    folder.writeFile("config/self-update.ini", "; note\n  [mount-point-desktop-zel-launcher]\n  version=1.0.0.0\n");

    EXPECT_FALSE(setAsideIfUnparsable(settingsPath));

    EXPECT_FALSE(QFileInfo::exists(damagedCopyPath(settingsPath)));
    const auto records = settings::openSettingsFile(settingsPath);
    // The one key carries no blanks from its indented line and no trace of the comment.
    EXPECT_EQ(records->allKeys(), QStringList{"mount-point-desktop-zel-launcher/version"});
    EXPECT_EQ(records->value("mount-point-desktop-zel-launcher/version"), "1.0.0.0");
}

TEST_F(UnparsableSettingsTest, settingsLockedByAWriterAreLeftAsTheyAre)
{
    // These contents do not parse, as the second line has no equals sign. The false answer below
    // therefore comes from the lock and not from contents in order.
    const std::string garbage = "\x01\xff[x\nno value\n";
    folder.writeFile("config/self-update.ini", garbage);
    // QSettings takes its own lock under this name, the path with ".lock" added, so this stands
    // for another writer at work. Waiting zero milliseconds makes a failure show at once.
    QLockFile writer(settingsPath + ".lock");
    ASSERT_TRUE(writer.tryLock(0));

    EXPECT_FALSE(setAsideIfUnparsable(settingsPath));

    EXPECT_EQ(test_support::fileContent(settingsFile), garbage);
    EXPECT_FALSE(QFileInfo::exists(damagedCopyPath(settingsPath)));
}

// Qt's lock would read a FIFO there to judge it, and wait for a writer of it for good.
TEST_F(UnparsableSettingsTest, aFifoInThePlaceOfTheLockLeavesTheSettingsAsTheyAreWithALineNamingIt)
{
    const std::string garbage = "\x01\xff[x\nno value\n";
    folder.writeFile("config/self-update.ini", garbage);
    // The owner may read and write the FIFO, so it is its kind and not its permissions that keeps
    // the settings from being judged.
    ASSERT_EQ(::mkfifo((settingsFile + ".lock").c_str(), 0600), 0);
    // The capture has to be in place before the call, since the warning is logged during it.
    const test_support::LogCapture log(logging::defaultLoggerName());

    EXPECT_FALSE(setAsideIfUnparsable(settingsPath));

    EXPECT_EQ(test_support::fileContent(settingsFile), garbage);
    EXPECT_FALSE(QFileInfo::exists(damagedCopyPath(settingsPath)));
    EXPECT_TRUE(log.contains("'" + settingsFile + ".lock', in the place of their lock, is not a regular file.",
        Poco::Message::PRIO_WARNING));
}

} // namespace
} // namespace zel::updater_settings
