#include "zel/settings/SettingsFileFormat.h"

#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::settings {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;

// Every key and value of the file, as Qt's own INI format reads it.
QSettings::SettingsMap readByQtsIniFormat(const std::string& file)
{
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    QSettings::SettingsMap values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

QSettings::SettingsMap allValuesOf(QSettings& settings)
{
    QSettings::SettingsMap values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

// "launcher.ini" in a folder of its own, opened as the launcher opens it; read afresh under another
// name of the folder, which Qt has read no file by.
class LauncherFile {
public:
    explicit LauncherFile(const std::string& content = {})
    {
        if (!content.empty()) {
            m_folder.writeFile("config/launcher.ini", content);
        }
        m_settings = openLauncherSettings(QString::fromStdString(config()));
    }

    [[nodiscard]] std::string config() const { return m_folder.filePath("config"); }
    [[nodiscard]] std::string file() const { return m_folder.filePath("config/launcher.ini"); }
    QSettings& settings() { return *m_settings; }

    EndingSettings fresh()
    {
        const std::string alias = m_folder.filePath("alias-" + std::to_string(++m_aliases));
        fs::create_directory_symlink(config(), alias);
        return openSettingsFile(QString::fromStdString(alias + "/launcher.ini"));
    }

private:
    TemporaryFolder m_folder;
    EndingSettings m_settings;
    int m_aliases = 0;
};

// A new run of the program: the value of the key in the file, written to its standard error.
const test_support::ProgramEntry readInANewRun{
    "read a settings value in a new run", [](const test_support::EntryArguments& arguments) {
        const auto settings = openSettingsFile(QString::fromStdString(arguments.at(0)));
        std::cerr << "value: [" << settings->value(QString::fromStdString(arguments.at(1))).toString().toStdString()
                  << "]\n";
        return settings->status() == QSettings::NoError ? 0 : 1;
    }};

// A file that the build before wrote with Qt's INI format reads as that format reads it, and a save
// keeps everything else in it.
TEST(SettingsFileFormatTest, aFileWrittenByQtsIniFormatReadsTheSameAndKeepsItsValues)
{
    const std::string written = test_support::fileContent(ZEL_SETTINGS_FIXTURES "/launcher-written-by-qt.ini");
    ASSERT_FALSE(written.empty());
    LauncherFile launcher(written);
    const QSettings::SettingsMap before
        = readByQtsIniFormat(test_support::TemporaryFolder().writeFile("a.ini", written));
    EXPECT_EQ(allValuesOf(launcher.settings()), before);
    EXPECT_EQ(instanceId(launcher.settings()), "3f0c8e36-6a0e-4b43-9a9b-1f1d1cb6a4c2");
    EXPECT_EQ(executablesLastPlayed(launcher.settings(), 7).at("vantor3104"), "DirectX 12 – Édition, \"spéciale\"");

    setLanguage(launcher.settings(), fundamentals::language::NivLanguage::French);
    EXPECT_EQ(language(launcher.settings()), fundamentals::language::NivLanguage::French);
    QSettings::SettingsMap after = readByQtsIniFormat(launcher.file());
    after.remove("language");
    QSettings::SettingsMap expected = before;
    expected.remove("language");
    EXPECT_EQ(after, expected);
}

// An existing file holding a line that Qt's INI format reads into a key it writes back under
// another name: the key is kept once under the name a settings object reaches, with a line saying
// so, and the first save and every later one are kept with the program's values.
TEST(SettingsFileFormatTest, aKeyQtWritesBackUnderAnotherNameIsKeptOnceAndEverySaveIsKept)
{
    struct Case {
        const char* name;
        std::string line;
        QString key;
        QString value;
    };
    const std::vector<Case> cases{
        {"a section named by a slash", "[/]\nk=1\n", "k", "1"},
        {"a key ending in slashes", "g\\\\=1\n", "g", "1"},
        {"an unterminated section", "[G\x89\x65neral./k=1\n=g=[9]\n", QString::fromLatin1("G\x89\x65neral./k=1"),
            "g=[9]"},
        {"one found twice", "k=kept\n[/]\nk=1\n", "k", "kept"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const test_support::DefaultLoggerCapture log;
        LauncherFile launcher("[General]\ninstanceId=3f0c8e36-6a0e-4b43-9a9b-1f1d1cb6a4c2\n" + each.line);
        EXPECT_EQ(launcher.settings().value(each.key).toString(), each.value);
        const std::size_t linesRead = log.lines().size();
        EXPECT_GE(linesRead, 1U);
        for (const int save : {1, 2, 3}) {
            launcher.settings().setValue(lastKnownUserIdKey, save);
            EXPECT_TRUE(saveSettingsFile(launcher.settings())) << save;
            const auto fresh = launcher.fresh();
            EXPECT_EQ(fresh->value(lastKnownUserIdKey).toInt(), save);
            EXPECT_EQ(fresh->value(each.key).toString(), each.value);
            EXPECT_EQ(instanceId(*fresh), "3f0c8e36-6a0e-4b43-9a9b-1f1d1cb6a4c2");
            EXPECT_EQ(fresh->allKeys().size(), 3);
        }
        EXPECT_EQ(log.lines().size(), linesRead) << "the file is read so once";
    }
}

// Values with characters outside the basic plane are saved, read back equal by a fresh read and
// by a new run, and also by Qt's own INI format.
TEST(SettingsFileFormatTest, charactersOutsideTheBasicPlaneAreSavedAndKept)
{
    const std::vector<std::pair<const char*, QString>> values{
        {"an emoji", QString::fromUtf8("Spieler \xf0\x9f\x98\x80")},
        {"U+20BB7", QString::fromUtf8("\xf0\xa0\xae\xb7\xe9\x87\x8e\xe5\xae\xb6")},
        {"a mixed path",
            QString::fromUtf8("/home/\xf0\x9f\x98\x80/Spiele \xf0\xa0\xae\xb7 \xc3\xa9t\xc3\xa9/game.exe")},
    };
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        LauncherFile launcher;
        launcher.settings().setValue("ExecutablesLastPlayed/7/vantor3104", value);
        EXPECT_TRUE(saveSettingsFile(launcher.settings()));
        EXPECT_EQ(launcher.fresh()->value("ExecutablesLastPlayed/7/vantor3104").toString(), value);
        EXPECT_EQ(readByQtsIniFormat(launcher.file()).value("ExecutablesLastPlayed/7/vantor3104").toString(), value);
        const test_support::EntryRun run = test_support::runEntry(
            "read a settings value in a new run", {launcher.file(), "ExecutablesLastPlayed/7/vantor3104"});
        EXPECT_EQ(run.exitCode(), 0) << run.standardError;
        EXPECT_NE(run.standardError.find("value: [" + value.toStdString() + "]"), std::string::npos)
            << run.standardError;
    }
}

} // namespace
} // namespace zel::settings
