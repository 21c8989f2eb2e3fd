// Writes of a settings file beside locks of other writers. When the tests run as root, the writes
// run as a user without privileges in that user's folder, and the locks are another user's (root's,
// mode 0644), as a program once run through sudo leaves them: Qt cannot open such a lock for
// writing, and would wait for it without end.

#include "zel/settings/SettingsLockWait.h"

#include "zel/logging/Logging.h"
#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsEnd.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/FoundLocks.h"
#include "tests/support/settings_locks/LockWaitOnClock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zel::settings {
namespace {

using namespace std::chrono_literals;
using test_support::Holding;
using test_support::LockHolder;

// A folder of the user the writes run as, with launcher.ini.
class SettingsLockWaitTest : public ::testing::Test {
protected:
    SettingsLockWaitTest() { test_support::handOver(m_folder.path()); }

    [[nodiscard]] std::string settingsFile() const { return m_folder.filePath("launcher.ini"); }
    [[nodiscard]] std::string lockFile() const { return settingsFile() + ".lock"; }

    // The file's language as the file holds it (a settings object would see changes not yet
    // written too).
    [[nodiscard]] QString storedLanguage() const
    {
        const std::string text = test_support::fileContent(settingsFile());
        const auto start = text.find("language=");
        if (start == std::string::npos) {
            return {};
        }
        const auto value = start + std::string("language=").size();
        return QString::fromStdString(text.substr(value, text.find('\n', value) - value));
    }

    // A wait whose sleeps move the test's clock to their end at once.
    [[nodiscard]] LockWait waitOnTheTestsClock(std::chrono::milliseconds bound)
    {
        return test_support::lockWaitOn(m_clock, bound);
    }

    // The same, whose third look at the lock comes once the writer has ended as given.
    [[nodiscard]] LockWait waitEndingTheWriterBeforeTheThirdLook(const std::function<void()>& end)
    {
        LockWait wait = waitOnTheTestsClock(5s);
        wait.sleepUntil = [this, end, sleeps = 0](fundamentals::SteadyClock::time_point deadline) mutable {
            m_clock.skipTo(deadline);
            if (++sleeps == 3) {
                end();
            }
        };
        return wait;
    }

    // Lock files are made with mode 0644, as Qt's are under the usual umask.
    void readableByAll(const std::string& path) const { ASSERT_EQ(::chmod(path.c_str(), 0644), 0); }

    const test_support::TemporaryFolder m_folder;
    const std::string m_written = m_folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
    test_support::ManualSteadyClock m_clock;
    const test_support::LogCapture m_log{logging::defaultLoggerName()};
};

TEST_F(SettingsLockWaitTest, aLockWhoseWriterIsGoneGoesWhoeverOwnsItAndTheWriteGoesOn)
{
    struct Case {
        const char* name;
        const char* lock;
        // Filled by a writer that took it as Qt does, or left empty.
        bool filled;
    };
    const std::vector<Case> cases{
        {"a writer killed while it held its lock", "launcher.ini.lock", true},
        {"a writer killed before it filled its lock", "launcher.ini.lock", false},
        {"a remover killed as it gave its removal lock back", "launcher.ini.lock.rmlock", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string lock = m_folder.filePath(each.lock);
        if (each.filled) {
            test_support::leaveDeadWritersLock(lock);
        } else {
            m_folder.writeFile(each.lock, "");
        }
        readableByAll(lock);
        const QString language = QString::fromStdString(each.name);

        // Without a bound of its own, a lock left in the way fails the write at once.
        EXPECT_TRUE(test_support::checkUnprivileged([&] {
            QSettings settings(QString::fromStdString(settingsFile()), QSettings::IniFormat);
            settings.setValue(languageKey, language);
            return writeSettingsFile(settings, waitOnTheTestsClock(0ms));
        }));

        EXPECT_EQ(test_support::folderEntries(m_folder.path()), "launcher.ini");
        EXPECT_EQ(storedLanguage(), language);
        EXPECT_TRUE(m_log.contains("Removed the lock '" + lock + "'"));
    }
}

TEST_F(SettingsLockWaitTest, aLiveWritersLockIsWaitedForOnlyWithinTheBound)
{
    struct Case {
        const char* name;
        Holding holding;
    };
    const std::vector<Case> cases{
        {"a writer holding its lock", Holding::Taken},
        {"a writer between locking its empty lock and filling it", Holding::Locked},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        LockHolder holder(lockFile(), each.holding);
        ASSERT_TRUE(holder.held());
        readableByAll(lockFile());
        const auto start = m_clock.now();
        const std::size_t earlierDeadlines = m_clock.deadlines().size();
        // Through the door, whose objects never write on their own from the event loop.
        const EndingSettings opened = openSettingsFile(QString::fromStdString(settingsFile()));
        QSettings& settings = *opened;

        EXPECT_FALSE(test_support::checkUnprivileged([&] {
            settings.setValue(languageKey, QStringLiteral("fr-FR"));
            return writeSettingsFile(settings, waitOnTheTestsClock(5s));
        }));

        // Judged again every poll, the last time at the bound.
        const auto all = m_clock.deadlines();
        const std::vector deadlines(all.begin() + static_cast<std::ptrdiff_t>(earlierDeadlines), all.end());
        ASSERT_EQ(deadlines.size(), 50U);
        EXPECT_EQ(deadlines.front(), start + 100ms);
        EXPECT_EQ(deadlines.back(), start + 5s);
        EXPECT_TRUE(m_log.contains("The settings file '" + settingsFile() + "' was not written: its lock '" + lockFile()
                + "' is still held by another writer after 5000 ms.",
            Poco::Message::PRIO_WARNING));
        EXPECT_EQ(storedLanguage(), QStringLiteral("de-DE"));
        EXPECT_EQ(test_support::folderEntries(m_folder.path()), "launcher.ini, launcher.ini.lock");
        // Qt's own object would write its change from the event loop, through its wait without end.
        QCoreApplication::sendPostedEvents(&settings, 0);

        holder.release();
        EXPECT_TRUE(
            test_support::checkUnprivileged([&] { return writeSettingsFile(settings, waitOnTheTestsClock(0ms)); }));
        EXPECT_EQ(storedLanguage(), QStringLiteral("fr-FR"));
        settings.setValue(languageKey, QStringLiteral("de-DE"));
        ASSERT_TRUE(test_support::checkUnprivileged([&] { return writeSettingsFile(settings); }));
    }
}

// A dead writer's lock that stays because its removal lock is kept: the line names what is held.
TEST_F(SettingsLockWaitTest, aWriteGivenUpOnAKeptRemovalLockNamesIt)
{
    const std::string removal = lockFile() + ".rmlock";
    struct Case {
        const char* name;
        std::function<void(std::optional<LockHolder>&)> keep;
    };
    const std::vector<Case> cases{
        {"a live remover",
            [&](std::optional<LockHolder>& holder) {
                holder.emplace(removal, Holding::Taken);
                EXPECT_TRUE(holder->held());
                readableByAll(removal);
            }},
        {"a removal lock of another host",
            [&](std::optional<LockHolder>&) {
                m_folder.writeFile("launcher.ini.lock.rmlock", "123\nZELlauncher\na-machine-elsewhere\n");
                readableByAll(removal);
            }},
        {"a removal lock nobody may read",
            [&](std::optional<LockHolder>&) {
                m_folder.writeFile("launcher.ini.lock.rmlock", "");
                ASSERT_EQ(::chmod(removal.c_str(), 0), 0);
            }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        test_support::leaveDeadWritersLock(lockFile());
        readableByAll(lockFile());
        QSettings settings(QString::fromStdString(settingsFile()), QSettings::IniFormat);
        std::optional<LockHolder> holder;
        each.keep(holder);
        const QString before = storedLanguage();

        EXPECT_FALSE(test_support::checkUnprivileged([&] {
            settings.setValue(languageKey, QString::fromUtf8(each.name));
            return writeSettingsFile(settings, waitOnTheTestsClock(0ms));
        }));

        EXPECT_TRUE(m_log.contains("The settings file '" + settingsFile() + "' was not written: its lock '" + removal
                + "' is still held by another writer after 0 ms.",
            Poco::Message::PRIO_WARNING));
        EXPECT_EQ(storedLanguage(), before);
        // Nothing in the way of the object's end, which writes.
        holder.reset();
        std::filesystem::remove(removal);
        std::filesystem::remove(lockFile());
    }
}

TEST_F(SettingsLockWaitTest, aWriteGoesOnOnceTheWriterGivesItsLockBack)
{
    std::optional<LockHolder> holder;
    holder.emplace(lockFile(), Holding::Taken);
    ASSERT_TRUE(holder->held());
    const auto start = m_clock.now();
    const LockWait wait = waitEndingTheWriterBeforeTheThirdLook([&holder] { holder.reset(); });
    QSettings settings(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    settings.setValue(languageKey, QStringLiteral("fr-FR"));

    EXPECT_TRUE(writeSettingsFile(settings, wait));

    EXPECT_EQ(m_clock.now(), start + 300ms);
    EXPECT_EQ(storedLanguage(), QStringLiteral("fr-FR"));
    EXPECT_EQ(test_support::folderEntries(m_folder.path()), "launcher.ini");
}

// A writer that holds the lock when the wait begins, and ends without reaping by its parent while
// the wait runs: its lock is a dead writer's from then on.
TEST_F(SettingsLockWaitTest, aWriteGoesOnOnceTheWriterEndsThoughItIsNotYetReaped)
{
    LockHolder holder(lockFile(), Holding::Taken);
    ASSERT_TRUE(holder.held());
    readableByAll(lockFile());
    const auto start = m_clock.now();
    const LockWait wait = waitEndingTheWriterBeforeTheThirdLook([&holder] { holder.endUnreaped(); });
    QSettings settings(QString::fromStdString(settingsFile()), QSettings::IniFormat);

    EXPECT_TRUE(test_support::checkUnprivileged([&] {
        settings.setValue(languageKey, QStringLiteral("fr-FR"));
        return writeSettingsFile(settings, wait);
    }));

    EXPECT_EQ(m_clock.now(), start + 300ms);
    EXPECT_EQ(storedLanguage(), QStringLiteral("fr-FR"));
    EXPECT_EQ(test_support::folderEntries(m_folder.path()), "launcher.ini");
}

// Qt writes at an object's end only what it holds unwritten: an object that only read, or whose
// write was given up already, ends without a wait of its own beside a writer that keeps the lock,
// and the lock is named once, by the write that gave up.
TEST_F(SettingsLockWaitTest, anObjectEndsWithoutWaitingWhenItsEndWouldWriteNothingOrItsWriteWasGivenUp)
{
    struct Case {
        const char* name;
        // A change whose write was given up, which the end leaves unwritten with a line.
        bool changes;
    };
    const std::vector<Case> cases{
        {"an object that only read", false},
        {"an object whose write was given up", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const test_support::LogCapture log(logging::defaultLoggerName());
        LockHolder holder(lockFile(), Holding::Taken);
        ASSERT_TRUE(holder.held());
        readableByAll(lockFile());
        const LockWait wait = waitOnTheTestsClock(5s);
        EndingSettings settings(
            new QSettings(QString::fromStdString(settingsFile()), QSettings::IniFormat), SettingsEnd{&wait});
        EXPECT_EQ(settings->value(languageKey).toString(), QStringLiteral("de-DE"));
        if (each.changes) {
            EXPECT_FALSE(test_support::checkUnprivileged([&] {
                settings->setValue(languageKey, QStringLiteral("fr-FR"));
                return writeSettingsFile(*settings, wait);
            }));
        }
        const auto before = m_clock.now();
        const std::size_t earlierDeadlines = m_clock.deadlines().size();

        settings.reset();

        EXPECT_EQ(m_clock.now(), before);
        EXPECT_EQ(m_clock.deadlines().size(), earlierDeadlines);
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [this](const std::string& line) { return line.find(lockFile()) != std::string::npos; }),
            each.changes ? 1 : 0);
        EXPECT_EQ(log.contains("is left open, as it is, for the rest of the run"), each.changes);
        EXPECT_FALSE(log.contains("could not be saved"));
        EXPECT_EQ(storedLanguage(), QStringLiteral("de-DE"));
        holder.release();
    }
}

// A write of launcher.ini beside each lock it can find in the place of its own.
TEST_F(SettingsLockWaitTest, aWriteOfTheLauncherSettingsRemovesWhatADeadWriterLeftAndGivesUpAtOnceOnAnythingElse)
{
    test_support::expectWritesBesideFoundLocks({
        [this] { return settingsFile(); },
        [this](const QString& value) {
            const EndingSettings settings = openLauncherSettings(QString::fromStdString(m_folder.path()));
            settings->setValue(languageKey, value);
            (void)saveSettingsFile(*settings);
        },
        [this] { return test_support::valueInFile(settingsFile(), "language"); },
    });
}

// The end of an object with a change its write gave up on would write it, through Qt's wait.
TEST_F(SettingsLockWaitTest, anObjectWhoseWriteWasGivenUpEndsWithoutWaitingForAWriterThatKeepsTheLock)
{
    LockHolder holder(lockFile(), Holding::Taken);
    ASSERT_TRUE(holder.held());
    readableByAll(lockFile());
    const LockWait noWait = waitOnTheTestsClock(0ms);
    EndingSettings settings(
        new QSettings(QString::fromStdString(settingsFile()), QSettings::IniFormat), SettingsEnd{&noWait});
    settings->setValue(languageKey, QStringLiteral("fr-FR"));
    ASSERT_FALSE(writeSettingsFile(*settings, noWait));

    settings.reset();

    EXPECT_TRUE(m_log.contains("The settings file '" + settingsFile()
            + "' is left open, as it is, for the rest of "
              "the run: another writer keeps its lock.",
        Poco::Message::PRIO_WARNING));
    EXPECT_EQ(storedLanguage(), QStringLiteral("de-DE"));
}

} // namespace
} // namespace zel::settings
