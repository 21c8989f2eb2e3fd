#include "zel/file_system/FolderLock.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/LockWait.h"

#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/NoFlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

using namespace std::chrono_literals;
using test_support::FlockRules;

int openFolder(const std::string& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A wait of the bound whose sleeps move the clock to their end at once.
LockWait waitOn(test_support::ManualSteadyClock& clock, std::chrono::milliseconds bound)
{
    LockWait wait;
    wait.bound = bound;
    wait.clock = &clock;
    wait.sleepUntil = [&clock](fundamentals::SteadyClock::time_point deadline) { clock.skipTo(deadline); };
    return wait;
}

// In a new run: waits 2 s on a test clock for the folder's lock; 0 taken, 1 held past the bound,
// which the clock shows, 2 otherwise.
const test_support::ProgramEntry takeTheFoldersLock{
    "take the folder's lock", [](const test_support::EntryArguments& arguments) {
        test_support::ManualSteadyClock clock;
        const LockWait wait = waitOn(clock, 2s);
        const FolderLock lock = lockFolderWithin(openFolder(arguments.at(0)), wait, clock.now() + 2s, 100ms);
        const Descriptor held(lock.descriptor);
        if (lock.taking == FlockWait::Held) {
            return clock.now() == test_support::ManualSteadyClock::start + 2s && lock.descriptor == -1 ? 1 : 2;
        }
        return lock.taking == FlockWait::Taken && lock.descriptor >= 0 ? 0 : 2;
    }};

// In a new run: takes an exclusive flock on the file open for writing, as a writer does; 0 taken,
// 1 held by another, 2 otherwise.
const test_support::ProgramEntry lockAsAWriter{
    "lock the file as a writer", [](const test_support::EntryArguments& arguments) {
        const Descriptor file(::open(arguments.at(0).c_str(), O_RDWR | O_CLOEXEC));
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        return errno == EWOULDBLOCK ? 1 : 2;
    }};

int otherProcessTakes(const std::string& entry, const std::string& path)
{
    return test_support::runEntry(entry, {path}).exitCode();
}

TEST(FolderLock, aFoldersLockExcludesOtherProcessesUntilItIsGivenBack)
{
    for (const FlockRules rules : test_support::allFlockRules()) {
        SCOPED_TRACE(test_support::nameOf(rules));
        test_support::runInFreshProcessWith(rules, [rules] {
            const test_support::TemporaryFolder folder;
            const LockWait wait;
            const FolderLock lock = lockFolderWithin(openFolder(folder.path()), wait, wait.clock->now(), wait.poll);
            ASSERT_EQ(lock.taking, FlockWait::Taken);
            Descriptor held(lock.descriptor);
            const std::string lockFile = folder.filePath(folderLockFileName);
            EXPECT_EQ(std::filesystem::exists(lockFile), rules == FlockRules::PosixLocks);

            EXPECT_EQ(otherProcessTakes("take the folder's lock", folder.path()), 1);
            if (rules == FlockRules::PosixLocks) {
                // As a copy of the folder opens and closes each file: every POSIX lock of the
                // process on the file goes with the close, and the folder's lock stays.
                ::close(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));
                EXPECT_EQ(otherProcessTakes("take the folder's lock", folder.path()), 1);
                EXPECT_EQ(otherProcessTakes("lock the file as a writer", lockFile), 1);
            }

            ASSERT_EQ(held.close(), 0);
            EXPECT_EQ(otherProcessTakes("take the folder's lock", folder.path()), 0);
            EXPECT_EQ(std::filesystem::exists(lockFile), rules == FlockRules::PosixLocks) << "never removed";
        });
    }
}

// Where the folder itself takes no exclusive lock, something that cannot be the lock's file gives
// no lock at once, never a wait: the folder's writers go on as where no lock is taken at all.
TEST(FolderLock, aLockFilePlaceThatHoldsNoWritableFileGivesNoLock)
{
    test_support::runInFreshProcessWith(FlockRules::PosixLocks, [] {
        for (const char* place : {"a folder", "a FIFO", "a link"}) {
            SCOPED_TRACE(place);
            const test_support::TemporaryFolder folder;
            const std::string lockFile = folder.filePath(folderLockFileName);
            const std::string kind = place;
            if (kind == "a folder") {
                ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0);
            } else if (kind == "a FIFO") {
                ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
            } else {
                ASSERT_EQ(::symlink(folder.writeFile("target", "").c_str(), lockFile.c_str()), 0);
            }
            test_support::ManualSteadyClock clock;
            const LockWait wait = waitOn(clock, 2s);

            const FolderLock lock = lockFolderWithin(openFolder(folder.path()), wait, clock.now() + 2s, 100ms);

            EXPECT_EQ(lock.taking, FlockWait::Refused);
            EXPECT_EQ(lock.descriptor, -1);
            EXPECT_EQ(clock.now(), test_support::ManualSteadyClock::start);
        }
    });
}

TEST(FolderLock, aFolderThatCouldNotBeOpenedGivesNoLock)
{
    const LockWait wait;
    const FolderLock lock = lockFolderWithin(-1, wait, wait.clock->now(), wait.poll);
    EXPECT_EQ(lock.taking, FlockWait::Refused);
    EXPECT_EQ(lock.descriptor, -1);
}

// A judge of another's lock opens it for reading only (another user's lock refuses more): it finds
// a writer's lock held, and a lock nobody holds taken and kept from every writer while it judges.
TEST(LockAgainstWriters, aJudgeOpenForReadingTellsAHeldLockFromAFreeOneAndKeepsWritersOut)
{
    struct Case {
        const char* name;
        std::optional<test_support::Holding> holder;
        FlockWait taking;
    };
    const std::vector<Case> cases{
        {"nobody holds it", std::nullopt, FlockWait::Taken},
        {"a writer holds its exclusive flock", test_support::Holding::Locked, FlockWait::Held},
        {"Qt's writer holds it", test_support::Holding::Taken, FlockWait::Held},
    };
    for (const FlockRules rules : test_support::allFlockRules()) {
        SCOPED_TRACE(test_support::nameOf(rules));
        test_support::runInFreshProcessWith(rules, [&cases] {
            for (const Case& each : cases) {
                SCOPED_TRACE(each.name);
                const test_support::TemporaryFolder folder;
                const std::string lock = folder.filePath("settings.ini.lock");
                std::optional<test_support::LockHolder> holder;
                if (each.holder) {
                    holder.emplace(lock, *each.holder);
                    ASSERT_TRUE(holder->held());
                } else {
                    folder.writeFile("settings.ini.lock", "");
                }
                const Descriptor judge(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));

                EXPECT_EQ(lockAgainstWritersNow(judge.get()), each.taking);

                if (each.taking == FlockWait::Taken) {
                    EXPECT_EQ(otherProcessTakes("lock the file as a writer", lock), 1);
                }
            }
        });
    }
}

} // namespace
} // namespace zel::file_system
