/*
 * Runs the launcher's settings functions against real launcher.ini files in temporary folders. A
 * test usually has open() write some content and open settings on it, calls the functions under
 * test, and then checks what they return, what fileText() finds on disk and which lines were
 * logged. The fixture makes "zel-launcher" the default logger name for the length of a test, which
 * is the name its log captures listen to. The last test passes entry lists straight to the
 * internal collecting functions instead of going through a file.
 */
#include "zel/settings/LauncherSettings.h"

#include "zel/logging/LoggerConfiguration.h"
#include "zel/settings/SettingsFileFormat.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace zel::settings {
namespace {

using fundamentals::language::NivLanguage;
using test_support::TemporaryFolder;

// Member order matters here: m_settings is declared after m_folder and so is destroyed first,
// which means the settings object is gone before its folder is.
class LauncherSettingsTest : public ::testing::Test {
protected:
    LauncherSettingsTest() { logging::setDefaultLoggerName("zel-launcher"); }
    ~LauncherSettingsTest() override { logging::setDefaultLoggerName(m_previousName); }

    // Settings on a file with the content, or on no file at all. Each call takes a folder of its
    // own, so that Qt's cache of settings files never serves an earlier file of the same size.
    QSettings& open(const char* content = nullptr)
    {
        // Numbers the folders "1", "2" and so on. Null content leaves no launcher.ini in the new
        // folder, while "" leaves an empty one.
        m_current = std::to_string(++m_opened);
        if (content != nullptr) {
            m_folder.writeFile(m_current + "/launcher.ini", content);
        }
        // This replaces the settings object of the previous call, so a reference returned by an
        // earlier open() must not be used after the next one.
        m_settings = openLauncherSettings(QString::fromStdString(m_folder.filePath(m_current)));
        return *m_settings;
    }

    // What the file holds once the settings object has written it out.
    std::string fileText()
    {
        // QSettings holds changes back for a while, so without sync() the file could still show
        // its old content.
        m_settings->sync();
        QFile file(m_settings->fileName());
        // An ASSERT macro can't be used in a function that returns a value. If opening fails, the
        // expectation is recorded and the text comes back empty.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    TemporaryFolder m_folder;
    EndingSettings m_settings;
    int m_opened = 0;
    // Kept so that a test can open a second settings object on the same folder.
    std::string m_current;
    test_support::LogCapture m_log{"zel-launcher"};

private:
    // Initialised before the constructor's body runs, so it holds the name that was set before the
    // fixture changed it.
    std::string m_previousName = logging::defaultLoggerName();
};

TEST_F(LauncherSettingsTest, opensTheIniFileInTheFolderAsUtf8)
{
    // The trailing "/./" must not survive: the file name expected below is the plain path.
    const QString folder = QString::fromStdString(m_folder.path()) + QStringLiteral("/./");
    m_settings = openLauncherSettings(folder);
    EXPECT_EQ(m_settings->fileName().toStdString(), m_folder.filePath("launcher.ini"));
    EXPECT_EQ(m_settings->format(), settingsFileFormat());
    m_settings->setValue(QStringLiteral("note"), QStringLiteral("Grüße"));
    // Without a UTF-8 codec Qt's INI format writes such letters as \x escapes, so finding them
    // unescaped shows that the codec is in effect.
    EXPECT_NE(fileText().find("note=Grüße"), std::string::npos);
}

// What a launcher killed while it wrote the file left: the new copy it had not renamed yet, and a
// lock it had not filled. The next one to open the file clears them before its first write.
TEST_F(LauncherSettingsTest, openingTheFileClearsWhatAKilledWriteLeftAndNothingElse)
{
    m_folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
    // The cut-off "fr-" would show up in the language check below if this copy were ever taken for
    // the real file.
    m_folder.writeFile("launcher.ini.QsXyZw", "[General]\nlanguage=fr-\n");
    m_folder.writeFile("launcher.ini.lock", "");
    // Shares the "launcher.ini." prefix with the two leftovers but has to stay, so clearing by
    // that prefix alone would fail the test.
    m_folder.writeFile("launcher.ini.bak", "the user's");

    m_settings = openLauncherSettings(QString::fromStdString(m_folder.path()));

    EXPECT_EQ(test_support::folderEntries(m_folder.path()), "launcher.ini, launcher.ini.bak");
    EXPECT_EQ(m_settings->value(languageKey).toString(), QStringLiteral("de-DE"));
}

TEST_F(LauncherSettingsTest, theVariantOfAnEmptyFileComesFromTheInstanceIdCreatedOnce)
{
    QSettings& settings = open("");
    // Called before instanceId() on purpose: variant() has to create and store the ID itself, or
    // the digest of the ID read next would not reliably match.
    const int chosen = variant(settings);
    const QString id = instanceId(settings);
    // 36 characters are 32 hex digits and four hyphens, so the ID is stored without the braces
    // that QUuid adds by default.
    EXPECT_EQ(id.size(), 36);
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5);
    // The variant is the lowest bit of the digest's last byte: a digest ending in 0x2b gives 1,
    // one ending in 0x2a gives 0.
    EXPECT_EQ(chosen, static_cast<unsigned char>(digest.back()) & 1);

    const std::string text = fileText();
    EXPECT_NE(text.find("instanceId=" + id.toStdString()), std::string::npos) << text;
    EXPECT_NE(text.find("variant=" + std::to_string(chosen)), std::string::npos) << text;

    // Written once, then only read, also through another settings object on the file.
    EndingSettings other = openLauncherSettings(QString::fromStdString(m_folder.filePath(m_current)));
    EXPECT_EQ(instanceId(*other), id);
    EXPECT_EQ(variant(*other), chosen);
}

TEST_F(LauncherSettingsTest, aStoredVariantIsReadAsANumber)
{
    EXPECT_EQ(variant(open("variant=1\n")), 1);
    // A stored text that is no number counts as 0. It is neither replaced nor derived from an
    // instance ID, as the unchanged file shows.
    EXPECT_EQ(variant(open("variant=high\n")), 0);
    EXPECT_EQ(fileText(), "variant=high\n");
}

TEST_F(LauncherSettingsTest, anInstanceIdThatIsNoSingleTextIsReplaced)
{
    const QString kept = instanceId(open("instanceId=3f0c8e36-6a0e-4b43-9a9b-1f1d1cb6a4c2\n"));
    EXPECT_EQ(kept, QStringLiteral("3f0c8e36-6a0e-4b43-9a9b-1f1d1cb6a4c2"));

    // An unquoted comma makes the INI format read a list of two texts, not one text.
    QSettings& settings = open("instanceId=a, b\n");
    const QString replaced = instanceId(settings);
    EXPECT_FALSE(QUuid::fromString(replaced).isNull());
    // The second call returns the same ID, so the replacement was stored and not just made up for
    // one caller.
    EXPECT_EQ(instanceId(settings), replaced);
}

TEST_F(LauncherSettingsTest, languagesAreReadByCodeOrLegacyCode)
{
    struct Case {
        const char* content;
        // Empty both for a missing language and for an unknown code; only the error line tells the
        // two apart.
        fundamentals::Optional<NivLanguage> expected;
        const char* errorLine; // nullptr: none
    };
    const std::vector<Case> cases = {
        {"", {}, nullptr},
        {"language=cz\n", NivLanguage::Czech, nullptr},
        {"language=EN-us\n", NivLanguage::English, nullptr},
        {"language=zh-Hans\n", NivLanguage::ChineseSimplified, nullptr},
        {"language=xx\n", {}, "Failed to parse persisted language. The language code 'xx' is not known."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.content);
        // A capture for each case, so that an error logged for one is not counted for the next.
        const test_support::LogCapture log{"zel-launcher"};
        EXPECT_EQ(language(open(each.content)), each.expected);
        bool hasErrorLine = false;
        for (const Poco::Message& message : log.messages()) {
            if (message.getPriority() == Poco::Message::PRIO_ERROR) {
                hasErrorLine = true;
                // The empty text is found in every message, so an unexpected error passes here and
                // is caught by the check after the loop.
                EXPECT_NE(message.getText().find(each.errorLine == nullptr ? "" : each.errorLine), std::string::npos)
                    << message.getText();
            }
        }
        EXPECT_EQ(hasErrorLine, each.errorLine != nullptr);
    }
}

TEST_F(LauncherSettingsTest, aLanguageIsStoredAsItsLocaleCode)
{
    QSettings& settings = open();
    setLanguage(settings, NivLanguage::ChineseSimplified);
    EXPECT_NE(fileText().find("language=zh-Hans\n"), std::string::npos);
    EXPECT_EQ(language(settings), NivLanguage::ChineseSimplified);
    EXPECT_THROW(setLanguage(settings, NivLanguage::Unknown), std::logic_error);
}

// The largest value, 18446744073709551615, does not fit a signed 64-bit number, and "-1" must give
// no user instead of wrapping round to that same value.
TEST_F(LauncherSettingsTest, theLastKnownUserIsAnUnsigned64BitNumber)
{
    struct Case {
        const char* content;
        fundamentals::Optional<std::uint64_t> expected;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"lastKnownUserId=42\n", std::uint64_t{42}, "Read user ID '42' from the settings file."},
        {"lastKnownUserId=18446744073709551615\n", std::numeric_limits<std::uint64_t>::max(),
            "Read user ID '18446744073709551615' from the settings file."},
        {"lastKnownUserId=someone\n", {}, "No user ID in the settings file."},
        {"lastKnownUserId=-1\n", {}, "No user ID in the settings file."},
        {"", {}, "No user ID in the settings file."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.content);
        const test_support::LogCapture log{"zel-launcher"};
        EXPECT_EQ(lastKnownUserId(open(each.content)), each.expected);
        EXPECT_TRUE(log.contains(each.line));
    }
}

TEST_F(LauncherSettingsTest, lastPlayedExecutablesAreThoseOfTheUserWithoutNullEntries)
{
    // A backslash in an INI key separates groups, so the first entry is the key vantor3104 in the
    // user's own group. The "deeper" entry lies one group further down and is not listed, and
    // @Invalid() reads as a null value, which is left out.
    QSettings& settings = open("[ExecutablesLastPlayed]\n"
                               "18446744073709551615\\vantor3104=DirectX 12\n"
                               "18446744073709551615\\grimoval3=Édition\n"
                               "18446744073709551615\\tallis=@Invalid()\n"
                               "18446744073709551615\\deeper\\game=nested\n"
                               "7\\vantor3104=default\n");
    EXPECT_EQ(userIdGroupName(std::numeric_limits<std::uint64_t>::max()), QStringLiteral("18446744073709551615"));
    const auto executables = executablesLastPlayed(settings, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(executables,
        (std::map<QString, QString>{{QStringLiteral("grimoval3"), QStringLiteral("Édition")},
            {QStringLiteral("vantor3104"), QStringLiteral("DirectX 12")}}));
    EXPECT_EQ(executablesLastPlayed(settings, 7).at(QStringLiteral("vantor3104")), QStringLiteral("default"));
    EXPECT_TRUE(executablesLastPlayed(settings, 8).empty());
    // The groups are closed again.
    EXPECT_TRUE(settings.group().isEmpty());
}

TEST_F(LauncherSettingsTest, modsSwitchesAreStoredPerUserAndGame)
{
    QSettings& settings = open("[UserGameModsEnabled]\n42\\vantor3104=true\n42\\tallis=@Invalid()\n");
    // Adds to the group that user 42 already has in the file, while the next call starts a group
    // for user 43. Both must close their groups again, or later keys would be looked up inside
    // them.
    setUserGameModEnabled(settings, 42, QStringLiteral("grimoval3"), false);
    setUserGameModEnabled(settings, 43, QStringLiteral("vantor3104"), true);
    EXPECT_TRUE(settings.group().isEmpty());

    const test_support::LogCapture log{"zel-launcher"};
    // A switch stored as false stays in the map; only the entry without a value is dropped, with a
    // warning.
    EXPECT_EQ(userGameModsEnabled(settings, 42),
        (std::map<QString, bool>{{QStringLiteral("grimoval3"), false}, {QStringLiteral("vantor3104"), true}}));
    EXPECT_TRUE(log.contains("Discovered a mod entry without its enable status in the game 'tallis' for user '42'. "
                             "This entry will be ignored."));
    EXPECT_EQ(userGameModsEnabled(settings, 43), (std::map<QString, bool>{{QStringLiteral("vantor3104"), true}}));
    EXPECT_NE(fileText().find("43\\vantor3104=true"), std::string::npos);
}

// An empty value is an empty text, as Qt's INI format read it for earlier builds: an empty
// description is kept, and an empty mods switch reads as off, without a warning.
TEST_F(LauncherSettingsTest, emptyEntriesAreKeptAsEmptyTexts)
{
    QSettings& settings = open("[ExecutablesLastPlayed]\n"
                               "7\\vantor3104=\n"
                               "7\\grimoval3=\"\"\n"
                               "7\\tallis=@Invalid()\n"
                               "[UserGameModsEnabled]\n"
                               "7\\vantor3104=  \n");
    // QString() compares equal to an empty text, so this checks that the entries are present, not
    // whether their texts are null.
    EXPECT_EQ(executablesLastPlayed(settings, 7),
        (std::map<QString, QString>{
            {QStringLiteral("grimoval3"), QString()}, {QStringLiteral("vantor3104"), QString()}}));
    EXPECT_EQ(userGameModsEnabled(settings, 7), (std::map<QString, bool>{{QStringLiteral("vantor3104"), false}}));
    EXPECT_FALSE(m_log.contains("Discovered a mod entry without its enable status"));
}

TEST_F(LauncherSettingsTest, aGameListedTwiceKeepsItsFirstEntryWithAWarning)
{
    // A settings object holds each key once, so duplicates can only be tested by passing the
    // entries in directly. List order decides: "first" stays, and the warning quotes the dropped
    // "second".
    const internals::GroupEntries executables{{QStringLiteral("vantor3104"), QStringLiteral("first")},
        {QStringLiteral("vantor3104"), QStringLiteral("second")}, {QStringLiteral("tallis"), QVariant()}};
    EXPECT_EQ(internals::collectExecutablesLastPlayed(executables, 5),
        (std::map<QString, QString>{{QStringLiteral("vantor3104"), QStringLiteral("first")}}));
    EXPECT_TRUE(m_log.contains("Discovered a duplicated game executable description entry, 'second', of the game "
                               "'vantor3104' for user '5'. This entry will be ignored."));

    // The values are texts, as an INI file yields them, and are turned into switches on
    // collection.
    const internals::GroupEntries mods{{QStringLiteral("vantor3104"), QStringLiteral("true")},
        {QStringLiteral("vantor3104"), QStringLiteral("false")}};
    EXPECT_EQ(internals::collectModsEnabled(mods, 5), (std::map<QString, bool>{{QStringLiteral("vantor3104"), true}}));
    EXPECT_TRUE(m_log.contains(
        "Discovered a duplicated game mod entry, 'false', of the game 'vantor3104' for user '5'. This entry will be "
        "ignored."));
}

} // namespace
} // namespace zel::settings
