/*
 * Checks which lock files beside a settings file are removed as left by dead writers and which
 * stay because a writer may still own them. Some tests place real locks, held by other processes
 * or abandoned, and look at the judgement, at a following save and at the files left in the
 * folder. Others feed the judging functions made-up writers, times and process states, to reach
 * cases that are hard to stage. Tests that change the flock rules or the environment do so in
 * fresh processes, so nothing carries over to other tests.
 */
#include "zel/settings/DeadWriterLocks.h"

#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/internals/LockWriters.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/YoungFile.h"
#include "tests/support/settings_locks/FoundLocks.h"
#include "tests/support/settings_locks/NoFlock.h"

#include <QtCore/QLockFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zel::settings {
namespace {

using test_support::Holding;
using test_support::leaveDeadWritersLock;
using test_support::LockHolder;

// Whether a lock of the settings stays once the dead writers' locks went.
bool lockStays(const std::string& settingsPath)
{
    // The judgement has an effect: it deletes the dead locks it finds. Checks of the folder's
    // entries therefore come after this call.
    return judgeSettingsLock(QString::fromStdString(settingsPath)).kind != SettingsLockState::Kind::Free;
}

TEST(DeadWriterLocks, anEmptyLockGoesOnlyWhenNoWriterHoldsIt)
{
    struct Case {
        const char* name;
        // The name of the lock file to place, either the lock itself or the removal lock that
        // guards its deletion.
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
    // Alike where flock follows the rules of POSIX locks (NFS), where the judge, which opens the lock
    // for reading only, takes no exclusive flock.
    for (const test_support::FlockRules rules : test_support::allFlockRules()) {
        SCOPED_TRACE(test_support::nameOf(rules));
        // One fresh process for each set of flock rules runs the whole table, and each case gets a
        // folder of its own so that a lock that stays cannot affect the next case.
        test_support::runInFreshProcessWith(rules, [&cases] {
            for (const Case& each : cases) {
                SCOPED_TRACE(each.name);
                const test_support::TemporaryFolder folder;
                const std::string settings = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
                const std::string lock = folder.filePath(each.lock);
                // Declared outside the branch so that a held lock remains held through both checks
                // below.
                std::optional<LockHolder> holder;
                if (each.holder) {
                    holder.emplace(lock, *each.holder);
                    ASSERT_TRUE(holder->held());
                } else {
                    folder.writeFile(each.lock, "");
                }

                // Only the settings' own lock counts as a lock that stays. A held removal lock is
                // left in the folder, yet the settings are judged free: for a held
                // launcher.ini.lock.rmlock this expects false, while the entries below still list
                // that file.
                EXPECT_EQ(lockStays(settings), !each.removed && std::string(each.lock) == "launcher.ini.lock");

                EXPECT_EQ(test_support::folderEntries(folder.path()),
                    each.removed ? "launcher.ini" : "launcher.ini, " + std::string(each.lock));
            }
        });
    }
}

TEST(DeadWriterLocks, aDeadWritersFilledLockGoesWithTheRemovalLocksInItsWay)
{
    const test_support::TemporaryFolder folder;
    const std::string settings = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
    leaveDeadWritersLock(settings + ".lock");
    // Removal locks of removers killed before they filled them, one inside the other.
    folder.writeFile("launcher.ini.lock.rmlock", "");
    folder.writeFile("launcher.ini.lock.rmlock.rmlock", "");

    // A single judgement has to clear the whole chain, because an abandoned removal lock would
    // otherwise block the deletion of the lock it guards.
    EXPECT_FALSE(lockStays(settings));

    EXPECT_EQ(test_support::folderEntries(folder.path()), "launcher.ini");
}

// Without the removal, the write would wait for the lock to age, which it never does here: the
// test would end at its limit.
TEST(DeadWriterLocks, aWriteOfTheSettingsPassesAnEmptyLockThatAppearsWhileTheyAreOpen)
{
    for (const char* lock : {"launcher.ini.lock", "launcher.ini.lock.rmlock"}) {
        SCOPED_TRACE(lock);
        const test_support::TemporaryFolder folder;
        EndingSettings settings = openLauncherSettings(QString::fromStdString(folder.path()));
        settings->setValue(languageKey, QStringLiteral("de-DE"));
        // The first save happens before any lock is placed. The locks then appear after the
        // opening, so no cleanup at that point can have removed them and the second save must deal
        // with them itself.
        ASSERT_TRUE(saveSettingsFile(*settings));
        if (std::string(lock).ends_with(".rmlock")) {
            // A dead writer's filled lock, removed under the removal lock.
            leaveDeadWritersLock(folder.filePath("launcher.ini.lock"));
        }
        folder.writeFile(lock, "");
        // Keeps the lock's time recent, so a save that succeeds cannot owe it to the lock having
        // grown old.
        const test_support::YoungFile young(folder.filePath(lock));

        // A value other than the stored one, so that there is a change to write.
        settings->setValue(languageKey, QStringLiteral("fr-FR"));
        EXPECT_TRUE(saveSettingsFile(*settings));

        EXPECT_EQ(QSettings(QString::fromStdString(folder.filePath("launcher.ini")), QSettings::IniFormat)
                      .value(languageKey)
                      .toString(),
            QStringLiteral("fr-FR"));
        EXPECT_EQ(test_support::folderEntries(folder.path()), "launcher.ini");
    }
}

// The judgement of a filled lock that nobody holds locked, by the lines it names.
TEST(DeadWriterLocks, aFilledLockNobodyHoldsIsADeadWritersByTheWriterItNames)
{
    using internals::ProcessState;
    // The judging process: id 40, started at second 1000 of boot-1. A lock naming id 40 is its own
    // only if the lock is not clearly older than that start.
    const internals::Here here{"this-host", "machine-1", "boot-1", 40, timespec{1000, 0}};
    struct Case {
        const char* name;
        // In order: process id, program, host, machine and boot. An empty string stands for a line
        // the lock does not have.
        internals::NamedWriter writer;
        // The lock file's time, which is compared with the start of the process that now has the
        // writer's id. A process that started after the lock was made cannot have made it.
        timespec made;
        ProcessState state;
        bool gone;
        // When the writer's process started, where known.
        std::optional<timespec> started = std::nullopt;
    };
    // With a lock made at 2000.25, a process started at 2000.5 only inherited the id and the lock
    // goes, while one started at 1999 may be the writer and the lock stays.
    const timespec later{2000, 250'000'000};
    // A file system of whole seconds (or FAT's two) cuts the rest of the second off a lock's time.
    const timespec wholeSecond{2001, 0};
    // The margins are narrow on purpose. A time of 999.9 lies 100 ms before this process's start
    // and means an earlier process; 999.995 lies 5 ms before it and is put down to the coarse
    // clock. A whole second 2001 may stand for anything up to 2002, so a start at 2001.6 keeps the
    // lock and one at 2002.1 does not. For another host or machine the process state found here
    // means nothing, so those locks stay even when it says gone.
    const std::vector<Case> cases{
        {"a writer that runs the program", {7, "ZELlauncher", "this-host", "machine-1", "boot-1"}, later,
            ProcessState::RunsTheProgram, false},
        {"a writer that is gone", {7, "ZELlauncher", "this-host", "machine-1", "boot-1"}, later, ProcessState::Gone,
            true},
        {"a writer that ended and is not yet reaped", {7, "ZELlauncher", "this-host", "", ""}, later,
            ProcessState::Zombie, true},
        {"an id that now runs another program", {7, "ZELlauncher", "this-host", "", ""}, later,
            ProcessState::RunsAnotherProgram, true},
        {"a writer of another boot", {7, "ZELlauncher", "this-host", "machine-1", "boot-0"}, later,
            ProcessState::RunsTheProgram, true},
        {"an earlier process with this process's id", {40, "ZELlauncher", "this-host", "machine-1", "boot-1"},
            timespec{999, 900'000'000}, ProcessState::RunsTheProgram, true},
        // A file's time is taken on a clock that lags by up to a tick.
        {"this process, a tick before its start as a coarse clock stamps its file",
            {40, "ZELlauncher", "this-host", "machine-1", "boot-1"}, timespec{999, 995'000'000},
            ProcessState::RunsTheProgram, false},
        {"a process of the program that started after the lock was made",
            {7, "ZELlauncher", "this-host", "machine-1", "boot-1"}, later, ProcessState::RunsTheProgram, true,
            timespec{2000, 500'000'000}},
        {"a writer of the program that started before it made the lock",
            {7, "ZELlauncher", "this-host", "machine-1", "boot-1"}, later, ProcessState::RunsTheProgram, false,
            timespec{1999, 0}},
        {"a writer of the program that started within the whole second its lock's time gives",
            {7, "ZELlauncher", "this-host", "machine-1", "boot-1"}, wholeSecond, ProcessState::RunsTheProgram, false,
            timespec{2001, 600'000'000}},
        {"a process of the program that started after the whole second its lock's time gives",
            {7, "ZELlauncher", "this-host", "machine-1", "boot-1"}, wholeSecond, ProcessState::RunsTheProgram, true,
            timespec{2002, 100'000'000}},
        {"a process the system shows nothing of", {7, "ZELlauncher", "this-host", "machine-1", "boot-1"}, later,
            ProcessState::Hidden, false},
        {"this process, giving its lock back", {40, "ZELlauncher", "this-host", "machine-1", "boot-1"}, later,
            ProcessState::RunsTheProgram, false},
        {"a writer of another host", {7, "ZELlauncher", "other-host", "machine-1", "boot-0"}, later, ProcessState::Gone,
            false},
        {"a writer of another machine of the same host name", {7, "ZELlauncher", "this-host", "machine-2", "boot-0"},
            later, ProcessState::Gone, false},
        {"a writer of an older build, without machine and boot lines", {7, "ZELlauncher", "", "", ""}, later,
            ProcessState::Gone, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Both queries ignore the process id and answer from the case, so no real process is
        // looked up. A start without a value means it is unknown, and then a running program keeps
        // its lock.
        const lock_writers::ProcessQueries queries{
            [&each](pid_t, const std::string&) { return each.state; }, [&each](pid_t) { return each.started; }};
        EXPECT_EQ(internals::isGone(each.writer, each.made, here, queries), each.gone);
    }
}

// A lock's time may lie anywhere a file system keeps one, beyond what a count of nanoseconds in 64
// bits holds: a live writer's lock dated after 2262 is its own (where no flock is taken, it is never
// removed under its writer), one dated before 1970 or 1677 older than its writer, and neither end of
// a time_t wraps around.
TEST(DeadWriterLocks, aLocksTimeIsJudgedWhereverItLiesInTheTimesAFileSystemKeeps)
{
    constexpr time_t lastSecond = std::numeric_limits<time_t>::max();
    constexpr time_t firstSecond = std::numeric_limits<time_t>::min();
    // The writer's start below is the same second, 1,800,000,000, so the outcome depends only on
    // which side of it the lock's time lies.
    const internals::Here here{"this-host", "machine-1", "boot-1", 40, timespec{1'800'000'000, 0}};
    const internals::NamedWriter writer{7, "ZELlauncher", "this-host", "machine-1", "boot-1"};
    const lock_writers::ProcessQueries queries{
        [](pid_t, const std::string&) { return internals::ProcessState::RunsTheProgram; },
        [](pid_t) {
            // A known start forces the comparison of times. Without it the running program alone
            // would keep every lock here, and the early dates would prove nothing.
            return std::optional<timespec>(timespec{1'800'000'000, 0});
        }};
    struct Case {
        const char* name;
        timespec made;
        bool gone;
    };
    // The largest signed 64-bit count of nanoseconds is 9,223,372,036.854775807 seconds. One
    // nanosecond more would wrap to a negative time, and a live writer's lock would look older
    // than its writer. Odd and even last seconds both appear because FAT's two-second steps can
    // yield only even ones. Before 1970 the nanoseconds still count forward, so the 1960 entry
    // lies half a second after its whole second.
    const std::vector<Case> cases{
        {"the last nanosecond a 64-bit count holds, 2262-04-11", {9'223'372'036, 854'775'807}, false},
        {"the nanosecond after it", {9'223'372'036, 854'775'808}, false},
        {"2300, an even second", {10'413'792'000, 0}, false},
        {"the year 10000", {253'402'300'800, 0}, false},
        {"the last second a time_t holds, odd", {lastSecond, 0}, false},
        {"the last even second", {lastSecond - 1, 0}, false},
        {"the last nanosecond of a time_t", {lastSecond, 999'999'999}, false},
        {"1960, within a second", {-302'486'400, 500'000'000}, true},
        {"before the first nanosecond a 64-bit count holds, 1677", {-9'223'372'037, 0}, true},
        {"the first second a time_t holds", {firstSecond, 0}, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(internals::isGone(writer, each.made, here, queries), each.gone);
    }
}

TEST(DeadWriterLocks, theLinesOfALockAreReadAsQtWritesThem)
{
    // The position of a line alone gives its meaning: process id, program, host, machine, boot.
    const auto writer = internals::namedWriter("123\nZELupdater\nhost\nmachine\nboot\n");
    ASSERT_TRUE(writer.has_value());
    EXPECT_EQ(writer->process, 123);
    EXPECT_EQ(writer->program, "ZELupdater");
    EXPECT_EQ(writer->host, "host");
    EXPECT_EQ(writer->machine, "machine");
    EXPECT_EQ(writer->boot, "boot");
    // Refused are an empty text, an id with no line after it, the ids 0 and -1, which name no
    // single process, and an id that is not a number.
    for (const char* text : {"", "123", "0\nprogram\nhost\n", "-1\nprogram\nhost\n", "x\nprogram\nhost\n"}) {
        EXPECT_FALSE(internals::namedWriter(text).has_value()) << text;
    }
    // The lines this process writes for itself must be readable by the same parser, or its own
    // lock could not be recognised.
    const auto ours = internals::namedWriter(internals::lockLinesOfThisProcess());
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(ours->process, ::getpid());
    EXPECT_EQ(ours->boot, internals::here().boot);
}

TEST(DeadWriterLocks, noLockAndNoFolderAreNoError)
{
    const test_support::TemporaryFolder folder;
    EXPECT_FALSE(lockStays(folder.filePath("launcher.ini")));
    // The missing folder must not be created by the judgement either, which the empty listing
    // below confirms.
    EXPECT_FALSE(lockStays(folder.filePath("missing/launcher.ini")));
    EXPECT_EQ(test_support::folderEntries(folder.path()), "");
}

// Where the file system takes no flock (a network file system without a lock manager), Qt's
// writers go on without one, and a lock is judged by the writer its lines name alone.
TEST(DeadWriterLocks, whereTheFileSystemTakesNoFlockALockIsJudgedByTheWriterItNames)
{
    struct Case {
        const char* name;
        bool writerRuns;
    };
    // Set up before the loop, since the refusal applies to processes started afterwards.
    const test_support::FlockRefusedInNewRuns refused;
    for (const Case& each : {Case{"a dead writer's lock goes", false}, Case{"a live writer's lock stays", true}}) {
        SCOPED_TRACE(each.name);
        const test_support::TemporaryFolder folder;
        const std::string settings = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
        test_support::runInFreshProcess([&each, &folder, &settings] {
            // With no wait allowed, a save that meets a live writer's lock fails at once instead
            // of holding up the test. It is set inside the fresh process and so ends with it.
            ASSERT_EQ(::setenv(lockWaitVariable, "0", 1), 0);
            std::optional<LockHolder> holder;
            // For a live writer the holder is filled and has to last until the save below has been
            // refused.
            test_support::placeWritersLock(settings + ".lock", each.writerRuns, holder);
            // Confirms that flock is refused here. If it were granted, the cases could pass by the
            // flock and not by the writer's lines.
            EXPECT_NE(::flock(::open(settings.c_str(), O_RDONLY | O_CLOEXEC), LOCK_EX | LOCK_NB), 0);

            EXPECT_EQ(lockStays(settings), each.writerRuns);
            const EndingSettings written = openLauncherSettings(QString::fromStdString(folder.path()));
            written->setValue(languageKey, QStringLiteral("fr-FR"));
            // The save follows the judgement: past a dead writer's lock it succeeds and stores
            // fr-FR, against a live one it fails and the file keeps de-DE.
            EXPECT_EQ(saveSettingsFile(*written), !each.writerRuns);
            EXPECT_EQ(test_support::valueInFile(settings, "language"),
                each.writerRuns ? QStringLiteral("de-DE") : QStringLiteral("fr-FR"));
        });
    }
}

// A lock left by a writer of the updater that was killed while it wrote: its lines name a process
// that is gone.
void leaveKilledUpdatersLock(const std::string& path)
{
    // A real process is started and ended to obtain an id that was in use and no longer is. It
    // works on a file of its own, so the lock under test is written only once that process has
    // gone.
    LockHolder writer(path + ".writer", Holding::Made);
    ASSERT_TRUE(writer.held());
    // Read while the process is still held, before the release ends it.
    const pid_t gone = writer.process();
    writer.release();
    // The helper's file is still there after the release and is removed, so that only the lock to
    // be judged remains beside the settings.
    ASSERT_EQ(::unlink((path + ".writer").c_str()), 0);
    test_support::leaveEarlierProcessLock(path, gone, "ZELupdater");
}

// Where flock follows the rules of POSIX locks (NFS), an exclusive flock needs a descriptor open
// for writing, which a judge of another user's lock cannot have: the judgement and the write after
// it come out as where flock is the kernel's own.
TEST(DeadWriterLocks, eachLockIsJudgedAlikeWhereFlockFollowsTheRulesOfPosixLocks)
{
    using test_support::FoundLock;
    struct Case {
        const char* name;
        // Puts the lock at the given path. A case with a live writer also fills the holder, which
        // belongs to the test body and so outlasts this call.
        std::function<void(const std::string& lock, std::optional<LockHolder>& holder)> place;
        bool removed;
    };
    // Cuts the five characters of ".lock" off, as the helper takes the path of the settings:
    // "launcher.ini.lock" becomes "launcher.ini". The kind is captured by value because the
    // returned function is called after this one has ended.
    const auto found = [](FoundLock lock) {
        return [lock](const std::string& path, std::optional<LockHolder>& holder) {
            (void)test_support::placeFoundLock(path.substr(0, path.size() - 5), lock, holder);
        };
    };
    const auto heldAs = [](Holding holding) {
        return [holding](const std::string& path, std::optional<LockHolder>& holder) {
            holder.emplace(path, holding);
            ASSERT_TRUE(holder->held());
        };
    };
    // The two halves differ in whether the writer can be shown to be dead. A lock of another
    // machine stays because its process cannot be looked up from here.
    const std::vector<Case> cases{
        {"a dead writer's lock", found(FoundLock::DeadWriters), true},
        {"a killed updater's lock", [](const std::string& path, auto&) { leaveKilledUpdatersLock(path); }, true},
        {"a lock written in another boot", found(FoundLock::AnotherBoot), true},
        {"a lock of an earlier process with this process's id", found(FoundLock::EarlierProcessOfThisId), true},
        {"a lock of a writer that ended and is not yet reaped", found(FoundLock::UnreapedWriter), true},
        {"a lock of a process that started after it", found(FoundLock::WriterStartedAfterItsLock), true},
        {"an empty lock nobody has open", [](const std::string& path, auto&) { std::ofstream{path}; }, true},
        {"a live writer's lock", found(FoundLock::LiveWriters), false},
        {"a writer between locking its lock and filling it", heldAs(Holding::Locked), false},
        {"a writer between making its lock and locking it", heldAs(Holding::Made), false},
        {"a lock of another machine", found(FoundLock::AnotherMachines), false},
    };
    for (const test_support::FlockRules rules : test_support::allFlockRules()) {
        SCOPED_TRACE(test_support::nameOf(rules));
        test_support::runInFreshProcessWith(rules, [&cases] {
            ASSERT_EQ(::setenv(lockWaitVariable, "0", 1), 0);
            for (const Case& each : cases) {
                SCOPED_TRACE(each.name);
                const test_support::TemporaryFolder folder;
                const std::string settings = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
                // Declared after the folder, so the writer lets go of its lock before the folder
                // is deleted.
                std::optional<LockHolder> holder;
                // A failed assertion within the placing function returns only from that function.
                // This check ends the run instead of judging a lock that was never placed.
                ASSERT_NO_FATAL_FAILURE(each.place(settings + ".lock", holder));

                EXPECT_EQ(lockStays(settings), !each.removed);
                const EndingSettings written = openLauncherSettings(QString::fromStdString(folder.path()));
                written->setValue(languageKey, QStringLiteral("fr-FR"));
                // The save has to agree with the judgement under each set of flock rules. A
                // judgement of free followed by a refused save would mean that the two treat the
                // lock differently.
                EXPECT_EQ(saveSettingsFile(*written), each.removed);

                EXPECT_EQ(test_support::valueInFile(settings, "language"),
                    each.removed ? QStringLiteral("fr-FR") : QStringLiteral("de-DE"));
                // The lock file must exist exactly when it was not to be removed. After a
                // successful save this also shows that the save's own lock is gone.
                EXPECT_NE(::access((settings + ".lock").c_str(), F_OK) == 0, each.removed);
            }
        });
    }
}

} // namespace
} // namespace zel::settings
