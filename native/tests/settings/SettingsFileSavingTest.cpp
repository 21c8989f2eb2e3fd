/*
 * Checks what saving a launcher settings file does when it succeeds and when the folder takes no
 * file. The first test saves one value and reads the raw file back. The second makes the
 * configuration folder unusable in up to three ways and runs the settings functions in a child
 * process, because mounts must not touch the test program itself. Both judge the messages by
 * counting captured log lines.
 */
#include "zel/settings/SettingsFileSaving.h"

#include "zel/settings/LauncherSettings.h"

#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace zel::settings {
namespace {

using test_support::TemporaryFolder;

// Counts lines, not occurrences: a line holding the fragment twice adds one.
std::size_t linesWith(const test_support::LogCapture& log, const std::string& fragment)
{
    // One local copy, so that both iterators below belong to the same vector.
    const std::vector<std::string> lines = log.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(fragment) != std::string::npos; }));
}

// The file is read while the settings object still lives, so the text found there comes from the
// save and not from the object's end.
TEST(SettingsFileSavingTest, aWritableFileIsSavedAtOnceWithoutAWord)
{
    const test_support::DefaultLoggerCapture log;
    const TemporaryFolder folder;
    EndingSettings settings = openLauncherSettings(QString::fromStdString(folder.filePath("config")));
    settings->setValue(languageKey, QStringLiteral("en-US"));
    EXPECT_TRUE(saveSettingsFile(*settings));
    QFile file(QString::fromStdString(folder.filePath("config/launcher.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll().indexOf("language=en-US"), -1);
    EXPECT_EQ(linesWith(log, "could not be saved"), 0U);
}

// Every write of the settings functions saves; a folder that takes no file is named once per file,
// with the system's reason, and the values stay readable for the run.
TEST(SettingsFileSavingTest, aFileThatCannotBeWrittenIsNamedOnceWithTheSystemsReason)
{
    struct Case {
        const char* name;
        // The configuration folder is a file, or its folder is made full or read-only in a child.
        bool folderIsAFile;
        // Looked at only when folderIsAFile is false; both false means the read-only case.
        bool full;
        const char* reason;
    };
    const bool canMount = test_support::canMountFullFileSystems();
    // The new run goes through the test again up to the statement: it has no thread there, so
    // that it may enter namespaces of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& each :
        {Case{"a regular file", true, false, "Not a directory"}, Case{"full", false, true, "No space left on device"},
            Case{"read-only", false, false, "Read-only file system"}}) {
        SCOPED_TRACE(each.name);
        // Only the mounted cases are skipped; the regular-file case needs no mount and runs
        // everywhere.
        if (!each.folderIsAFile && !canMount) {
            std::cerr << "Skipped '" << each.name << "': this machine lets no process mount a file system.\n";
            continue;
        }
        const TemporaryFolder folder;
        const std::string config = folder.filePath("config");
        if (each.folderIsAFile) {
            folder.writeFile("config", "not a folder");
        } else {
            // Makes config exist as a folder, which a mount needs as its target.
            folder.writeFile("config/.keep", "");
        }
        // The child comes through here too, so it compares with the path of its own temporary
        // folder.
        const std::string expected
            = "The settings file '" + config + "/launcher.ini' could not be saved. " + each.reason;
        test_support::ChildWatchdog watchdog("the death test's new run");
        watchdog.watchNewChildren();
        // The child reports by exit code and standard error, since a failed expectation there
        // would not reach this process. The full line must appear once and be the only "could not
        // be saved" line, although several calls try to save. _Exit skips destructors, so the
        // settings object's end makes no further write. Code 0 also needs a last explicit save to
        // return false.
        EXPECT_EXIT(
            {
                if (each.full) {
                    test_support::mountFullFileSystems({config});
                } else if (!each.folderIsAFile) {
                    test_support::mountFileSystems({}, {config});
                }
                const test_support::DefaultLoggerCapture log;
                EndingSettings settings = openLauncherSettings(QString::fromStdString(config));
                const QString id = instanceId(*settings);
                (void)variant(*settings);
                setLanguage(*settings, fundamentals::language::NivLanguage::German);
                setUserGameModEnabled(*settings, 7, QStringLiteral("vantor3104"), true);
                const bool saidOnce = linesWith(log, expected) == 1 && linesWith(log, "could not be saved") == 1;
                const bool kept = instanceId(*settings) == id && language(*settings).hasValue()
                    && !QFile::exists(QString::fromStdString(config + "/launcher.ini"));
                std::cerr << "said once: " << saidOnce << ", kept: " << kept << "\n";
                for (const std::string& line : log.lines()) {
                    // Googletest shows the child's standard error when the match fails, so the
                    // messages actually logged can be read there.
                    std::cerr << line << "\n";
                }
                std::_Exit(saidOnce && kept && !saveSettingsFile(*settings) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "said once: 1, kept: 1");
    }
}

} // namespace
} // namespace zel::settings
