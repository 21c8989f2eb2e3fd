#include "zel/settings/DeadWriterLocks.h"

#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFileSaving.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/YoungFile.h"

#include <QtCore/QLockFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zel::settings {
namespace {

// How a writer in another process holds a lock file, as far as it came.
enum class Holding {
    // Made it, and not yet locked it: the step between Qt's open and its flock.
    Made,
    // Made and locked it, and not yet written who it is.
    Locked,
    // Took it as Qt does: made, locked and filled.
    Taken,
};

// In a new run: holds the lock file as far as the mode says, says 'y' (or 'n') on the first
// descriptor, and keeps it until a byte comes on the second.
const test_support::ProgramEntry holdALock{
    "hold a settings lock", [](const test_support::EntryArguments& arguments) {
        const std::string& path = arguments.at(0);
        const auto holding = static_cast<Holding>(std::stoi(arguments.at(1)));
        bool held = false;
        if (holding == Holding::Taken) {
            held = (new QLockFile(QString::fromStdString(path)))->tryLock(0);
        } else {
            const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            held = descriptor >= 0 && (holding == Holding::Made || ::flock(descriptor, LOCK_EX | LOCK_NB) == 0);
        }
        const char answer = held ? 'y' : 'n';
        (void)!::write(std::stoi(arguments.at(2)), &answer, 1);
        char done;
        (void)!::read(std::stoi(arguments.at(3)), &done, 1);
        return 0;
    }};

// A writer of another process that holds a lock file while the object lives.
class LockHolder {
public:
    LockHolder(const std::string& path, Holding holding)
    {
        int toParent[2];
        int toChild[2];
        if (::pipe2(toParent, O_CLOEXEC) != 0 || ::pipe2(toChild, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        // Only the new run's ends go to it.
        (void)::fcntl(toParent[1], F_SETFD, 0);
        (void)::fcntl(toChild[0], F_SETFD, 0);
        m_child = test_support::startEntry("hold a settings lock",
            {path, std::to_string(static_cast<int>(holding)), std::to_string(toParent[1]), std::to_string(toChild[0])});
        // A new run that ends early closes the last writer, which ends the read below.
        ::close(toParent[1]);
        ::close(toChild[0]);
        m_release = toChild[1];
        char answer = 0;
        m_held = ::read(toParent[0], &answer, 1) == 1 && answer == 'y';
        ::close(toParent[0]);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder()
    {
        (void)!::write(m_release, "x", 1);
        ::close(m_release);
        if (m_child > 0) {
            (void)test_support::waitForChild(m_child, "the new run that holds a settings lock");
        }
    }
    [[nodiscard]] bool held() const { return m_held; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

// A writer that took the lock and ended without giving it back, as a kill ends one: the holder
// has no descriptors to answer on and wait for, so it ends at once.
void leaveDeadWritersLock(const std::string& path)
{
    ASSERT_EQ(test_support::runEntry(
                  "hold a settings lock", {path, std::to_string(static_cast<int>(Holding::Taken)), "-1", "-1"})
                  .exitCode(),
        0);
}

TEST(DeadWriterLocks, anEmptyLockGoesOnlyWhenNoWriterHoldsIt)
{
    struct Case {
        const char* name;
        const char* lock;
        // None: a writer killed before it filled the lock left it.
        std::optional<Holding> holder;
        bool removed;
    };
    const std::vector<Case> cases{
        {"a writer killed before it filled its lock", "launcher.ini.lock", std::nullopt, true},
        {"a remover killed before it filled its removal lock", "launcher.ini.lock.rmlock", std::nullopt, true},
        {"a writer between making its lock and locking it", "launcher.ini.lock", Holding::Made, false},
        {"a writer between locking its lock and filling it", "launcher.ini.lock", Holding::Locked, false},
        {"a writer holding its lock", "launcher.ini.lock", Holding::Taken, false},
        {"a remover between making its removal lock and locking it", "launcher.ini.lock.rmlock", Holding::Made, false},
        {"a remover holding its removal lock", "launcher.ini.lock.rmlock", Holding::Taken, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const test_support::TemporaryFolder folder;
        const std::string settings = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
        const std::string lock = folder.filePath(each.lock);
        std::optional<LockHolder> holder;
        if (each.holder) {
            holder.emplace(lock, *each.holder);
            ASSERT_TRUE(holder->held());
        } else {
            folder.writeFile(each.lock, "");
        }

        removeDeadWritersLocks(QString::fromStdString(settings));

        EXPECT_EQ(test_support::folderEntries(folder.path()),
            each.removed ? "launcher.ini" : "launcher.ini, " + std::string(each.lock));
    }
}

TEST(DeadWriterLocks, aDeadWritersFilledLockIsLeftToQtWithNothingInItsWay)
{
    const test_support::TemporaryFolder folder;
    const std::string settings = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
    leaveDeadWritersLock(settings + ".lock");
    // Removal locks of removers killed before they filled them, one inside the other.
    folder.writeFile("launcher.ini.lock.rmlock", "");
    folder.writeFile("launcher.ini.lock.rmlock.rmlock", "");

    removeDeadWritersLocks(QString::fromStdString(settings));

    // The filled lock names a writer that no longer runs: Qt removes it itself.
    EXPECT_EQ(test_support::folderEntries(folder.path()), "launcher.ini, launcher.ini.lock");
    QLockFile writer(QString::fromStdString(settings + ".lock"));
    EXPECT_TRUE(writer.tryLock(0));
}

// Without the removal, the write would wait for the lock to age, which it never does here: the
// test would end at its limit.
TEST(DeadWriterLocks, aWriteOfTheSettingsPassesAnEmptyLockThatAppearsWhileTheyAreOpen)
{
    for (const char* lock : {"launcher.ini.lock", "launcher.ini.lock.rmlock"}) {
        SCOPED_TRACE(lock);
        const test_support::TemporaryFolder folder;
        std::optional<QSettings> settings;
        openLauncherSettings(settings, QString::fromStdString(folder.path()));
        settings->setValue(languageKey, QStringLiteral("de-DE"));
        ASSERT_TRUE(saveSettingsFile(*settings));
        if (std::string(lock).ends_with(".rmlock")) {
            // A dead writer's filled lock, which Qt removes under the removal lock.
            leaveDeadWritersLock(folder.filePath("launcher.ini.lock"));
        }
        folder.writeFile(lock, "");
        const test_support::YoungFile young(folder.filePath(lock));

        settings->setValue(languageKey, QStringLiteral("fr-FR"));
        EXPECT_TRUE(saveSettingsFile(*settings));

        EXPECT_EQ(QSettings(QString::fromStdString(folder.filePath("launcher.ini")), QSettings::IniFormat)
                      .value(languageKey)
                      .toString(),
            QStringLiteral("fr-FR"));
        EXPECT_EQ(test_support::folderEntries(folder.path()), "launcher.ini");
    }
}

TEST(DeadWriterLocks, noLockAndNoFolderAreNoError)
{
    const test_support::TemporaryFolder folder;
    removeDeadWritersLocks(QString::fromStdString(folder.filePath("launcher.ini")));
    removeDeadWritersLocks(QString::fromStdString(folder.filePath("missing/launcher.ini")));
    EXPECT_EQ(test_support::folderEntries(folder.path()), "");
}

} // namespace
} // namespace zel::settings
