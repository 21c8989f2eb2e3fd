#include "zel/settings/CheckedSettingsWrite.h"

#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/HardLinkRefusal.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/FoundLocks.h"

#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace zel::settings {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryFolder;

const char* const previousContent = "[General]\ninstanceId=previous\nlanguage=en-US\n";

// The entries of the folder but the settings file and the filler of a small file system.
std::set<std::string> othersIn(const fs::path& folder, const std::string& settingsName)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != settingsName && name != test_support::smallFileSystemFiller) {
            names.insert(name);
        }
    }
    return names;
}

// Values of several types and a long list, so that the file takes a few pages: what the launcher
// keeps, inside a group of a group as the launcher writes some of them.
void change(QSettings& settings)
{
    settings.setValue(QStringLiteral("instanceId"), QStringLiteral("changed"));
    settings.setValue(QStringLiteral("variant"), 1);
    settings.remove(QStringLiteral("language"));
    settings.beginGroup(QStringLiteral("userGameModsEnabled"));
    settings.beginGroup(QStringLiteral("7"));
    for (int game = 0; game < 300; ++game) {
        settings.setValue(QStringLiteral("game-%1").arg(game), game % 2 == 0);
    }
    settings.setValue(QStringLiteral("executables"), QStringList{QStringLiteral("a, b"), QStringLiteral("c")});
}

// Whether the file holds what change wrote, read by a settings object of its own.
bool holdsTheChange(const fs::path& file)
{
    QSettings stored(QString::fromStdString(file.string()), QSettings::IniFormat);
    stored.setIniCodec("UTF-8");
    return stored.value(QStringLiteral("instanceId")).toString() == QStringLiteral("changed")
        && !stored.contains(QStringLiteral("language")) && stored.value(QStringLiteral("variant")).toInt() == 1
        && stored.value(QStringLiteral("userGameModsEnabled/7/game-298")).toBool()
        && !stored.value(QStringLiteral("userGameModsEnabled/7/game-299")).toBool()
        && stored.value(QStringLiteral("userGameModsEnabled/7/executables")).toStringList()
        == QStringList{QStringLiteral("a, b"), QStringLiteral("c")};
}

TEST(CheckedSettingsWriteTest, aWholeWriteCountsLeavesTheGroupsOpenAndNothingBeside)
{
    const TemporaryFolder folder;
    const fs::path file = folder.filePath("launcher.ini");
    std::ofstream(file) << previousContent;
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    change(settings);

    EXPECT_TRUE(writeSettingsFile(settings));
    EXPECT_EQ(settings.group(), QStringLiteral("userGameModsEnabled/7"));
    settings.endGroup();
    settings.endGroup();
    EXPECT_EQ(settings.group(), QString());
    EXPECT_TRUE(holdsTheChange(file));
    EXPECT_EQ(othersIn(folder.path(), "launcher.ini"), std::set<std::string>{});

    // A settings object with nothing to write and no file writes none.
    QSettings empty(QString::fromStdString(folder.filePath("none.ini")), QSettings::IniFormat);
    EXPECT_TRUE(writeSettingsFile(empty));
    EXPECT_FALSE(fs::exists(folder.filePath("none.ini")));
}

enum SaveOutcome { Written = 10, Kept = 20, Broken = 1 };

// In a new run, whose mounts nobody else sees: the folder ("config", holding the settings file or
// not) on a small file system with that many pages free, where hard links are refused or not, the
// change saved there and what the save left, as a SaveOutcome.
const test_support::ProgramEntry saveOnASmallFileSystem{
    "save the settings on a small file system", [](const test_support::EntryArguments& arguments) {
        const fs::path config = arguments.at(0);
        const bool existing = arguments.at(2) == "existing";
        test_support::mountSmallFileSystem(config.string(), std::stoull(arguments.at(1)) * 4096);
        if (arguments.at(3) == "no links" && !test_support::refuseHardLinks()) {
            return Broken;
        }
        const test_support::DefaultLoggerCapture log;
        QSettings settings(QString::fromStdString((config / "launcher.ini").string()), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        change(settings);
        const bool saved = saveSettingsFile(settings);
        const bool nothingBeside = othersIn(config, "launcher.ini").empty();
        const bool named
            = log.contains("The settings file '" + (config / "launcher.ini").string() + "' could not be saved. ");
        const bool asItWas = existing ? test_support::fileContent(config / "launcher.ini") == previousContent
                                      : !fs::exists(config / "launcher.ini");
        std::cerr << "saved: " << saved << ", beside: " << !nothingBeside << ", named: " << named
                  << ", as it was: " << asItWas << "\n";
        if (saved && holdsTheChange(config / "launcher.ini") && nothingBeside && !named) {
            return Written;
        }
        return !saved && asItWas && nothingBeside && named ? Kept : Broken;
    }};

// The folder on a small file system with a few pages free, around what the write takes, with hard
// links and without: each write either counts and the file holds it, or fails with the file as it
// was, byte for byte, and the line that names it; never a short file that counts.
TEST(CheckedSettingsWriteTest, onANearlyFullDiskAWriteCountsOnlyWhenWholeAndElseLeavesTheFileAsItWas)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "this machine lets no process mount a file system";
    }
    std::map<std::string, std::set<int>> outcomes;
    for (int pages = 0; pages <= 5; ++pages) {
        SCOPED_TRACE(pages);
        for (const auto& [existing, links] : {std::pair{true, "links"}, std::pair{false, "links"},
                 std::pair{true, "no links"}, std::pair{false, "no links"}}) {
            SCOPED_TRACE(links);
            SCOPED_TRACE(existing ? "a file there" : "no file yet");
            const TemporaryFolder folder;
            const fs::path config = folder.filePath("config");
            fs::create_directories(config);
            if (existing) {
                std::ofstream(config / "launcher.ini") << previousContent;
            }
            const test_support::EntryRun run = test_support::runEntry("save the settings on a small file system",
                {config.string(), std::to_string(pages), existing ? "existing" : "missing", links});
            ASSERT_TRUE(run.status.has_value() && WIFEXITED(*run.status)) << run.standardError;
            const int outcome = run.exitCode();
            EXPECT_TRUE(outcome == Written || outcome == Kept) << outcome << "\n" << run.standardError;
            outcomes[links].insert(outcome);
        }
    }
    for (const auto& [links, reached] : outcomes) {
        EXPECT_EQ(reached, (std::set<int>{Written, Kept}))
            << links << ": the sizes reach from refused writes to whole ones";
    }
}

// In a new run, whose mounts nobody else sees: the folder ("config", holding the settings file) on a
// small file system with no page free, the change saved there (refused), then the filler removed
// and the same object saved twice more; Written when the refusal was said and both later saves
// counted, with the file holding the change.
const test_support::ProgramEntry saveAgainOnceSpaceIsFreed{
    "save the settings again once space is freed", [](const test_support::EntryArguments& arguments) {
        const fs::path config = arguments.at(0);
        test_support::mountSmallFileSystem(config.string(), 0);
        EndingSettings settings = openLauncherSettings(QString::fromStdString(config.string()));
        change(*settings);
        const bool refused
            = !saveSettingsFile(*settings) && test_support::fileContent(config / "launcher.ini") == previousContent;
        fs::remove(config / test_support::smallFileSystemFiller);
        const bool saved = saveSettingsFile(*settings) && holdsTheChange(config / "launcher.ini");
        settings->setValue(QStringLiteral("variant"), 2);
        const bool savedAgain = saveSettingsFile(*settings);
        std::cerr << "refused: " << refused << ", saved: " << saved << ", saved again: " << savedAgain << "\n";
        return refused && saved && savedAgain ? Written : Broken;
    }};

// A write that a full disk refused is no reason to call the later ones failed: once space is freed,
// the next saves of the same object count.
TEST(CheckedSettingsWriteTest, aSaveAfterARefusedOneCountsOnceSpaceIsFreed)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "this machine lets no process mount a file system";
    }
    const TemporaryFolder folder;
    const fs::path config = folder.filePath("config");
    fs::create_directories(config);
    std::ofstream(config / "launcher.ini") << previousContent;
    const test_support::EntryRun run
        = test_support::runEntry("save the settings again once space is freed", {config.string()});
    ASSERT_TRUE(run.status.has_value() && WIFEXITED(*run.status)) << run.standardError;
    EXPECT_EQ(run.exitCode(), Written) << run.standardError;
}

// Where the file system refuses hard links, every write is kept and read back afresh; each later
// write replaces the file as a whole, with nothing left beside it.
TEST(CheckedSettingsWriteTest, whereHardLinksAreRefusedEveryWriteIsKept)
{
    test_support::runInFreshProcess([] {
        ASSERT_TRUE(test_support::refuseHardLinks());
        const TemporaryFolder folder;
        const fs::path config = folder.filePath("config");
        EXPECT_NE(::link("/proc/self/exe", folder.filePath("link").c_str()), 0);
        EXPECT_EQ(errno, EPERM);
        const test_support::DefaultLoggerCapture log;
        EndingSettings settings = openLauncherSettings(QString::fromStdString(config.string()));
        const QString id = instanceId(*settings);
        for (const auto chosen : {fundamentals::language::NivLanguage::German,
                 fundamentals::language::NivLanguage::French, fundamentals::language::NivLanguage::Czech}) {
            setLanguage(*settings, chosen);
            // Read afresh, under a name of the folder that Qt has not read the file by.
            fs::create_directory_symlink(config, folder.filePath("alias"));
            EndingSettings fresh = openLauncherSettings(QString::fromStdString(folder.filePath("alias")));
            EXPECT_EQ(instanceId(*fresh), id);
            EXPECT_EQ(language(*fresh), chosen);
            fresh.reset();
            fs::remove(folder.filePath("alias"));
            EXPECT_EQ(othersIn(config, "launcher.ini"), std::set<std::string>{});
        }
        EXPECT_FALSE(log.contains("could not be saved"));
    });
}

// A read is not a write: a read anew sees what another writer wrote since, and where Qt holds
// changes that no write landed, it keeps them without a write or a wait for the lock.
TEST(CheckedSettingsWriteTest, aReadAnewSeesAnotherWritersChangeAndNeverWrites)
{
    const TemporaryFolder folder;
    const std::string file = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
    test_support::runInFreshProcess([&folder, &file] {
        ASSERT_EQ(::setenv(lockWaitVariable, "0", 1), 0);
        const test_support::DefaultLoggerCapture log;
        const EndingSettings settings = openSettingsFile(QString::fromStdString(file));
        EXPECT_EQ(settings->value(languageKey).toString(), QStringLiteral("de-DE"));
        (void)folder.writeFile("launcher.ini", "[General]\nlanguage=fr-FR\nvariant=1\n");
        rereadSettingsFile(*settings);
        EXPECT_EQ(settings->value(languageKey).toString(), QStringLiteral("fr-FR"));

        std::optional<test_support::LockHolder> holder(std::in_place, file + ".lock", test_support::Holding::Taken);
        ASSERT_TRUE(holder->held());
        settings->setValue(languageKey, QStringLiteral("it-IT"));
        EXPECT_FALSE(writeSettingsFile(*settings));
        (void)folder.writeFile("launcher.ini", "[General]\nlanguage=es-ES\n");
        const std::size_t lines = log.lines().size();
        rereadSettingsFile(*settings);
        EXPECT_EQ(settings->value(languageKey).toString(), QStringLiteral("it-IT"));
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("es-ES"));
        EXPECT_EQ(log.lines().size(), lines) << "a read says nothing of a write";
        holder.reset();
    });
}

} // namespace
} // namespace zel::settings
