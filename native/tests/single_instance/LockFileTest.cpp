#include "zel/single_instance/LockFile.h"

#include "zel/single_instance/LockFileError.h"
#include "zel/single_instance/SingleInstanceError.h"

#include "tests/single_instance/SingleInstanceTestFixture.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/OtherKindsOfFile.h"
#include "tests/support/common/OwnMounts.h"
#include "tests/support/common/WholeSecondFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::single_instance {
namespace {

using fundamentals::Optional;
using process_launching::Pid;

constexpr std::uint32_t ownId = 1000;
constexpr std::uint32_t liveId = 2000;
constexpr std::uint32_t deadId = 3000;

// Process 1000 is this one; 2000 runs the executable at livePath; every other id has ended.
class LockFileTest : public fixtures::SingleInstanceTest {
protected:
    LockFile makeLockFile()
    {
        return LockFile(
            folder.path(), "ZELlauncher.exe", [] { return Pid(ownId); },
            [](Pid pid) { return pid == Pid(ownId) || pid == Pid(liveId); },
            [this](Pid pid) -> std::string {
                if (pathQueryFails) {
                    throw std::runtime_error("no path for you");
                }
                return pid == Pid(liveId) ? livePath : "/opt/launcher/ZELlauncher.exe";
            });
    }

    std::string lockPath() const { return folder.filePath("ZELlauncher.exe.lock"); }
    void writeLock(const std::string& contents) const { folder.writeFile("ZELlauncher.exe.lock", contents); }

    // A stale file is replaced by this process's id; a live one stays, refused with the reason.
    void expectCreation(LockFile& lockFile, bool stale, const std::string& reason, const std::string& contents)
    {
        if (stale) {
            lockFile.create();
            EXPECT_EQ(contentsOf(lockPath()), "1000");
            EXPECT_EQ(lockFile.isOwned(), Optional<bool>(true));
            return;
        }
        try {
            lockFile.create();
            ADD_FAILURE() << "created over a live lock file";
        } catch (const LockFileOwned& error) {
            EXPECT_EQ(
                error.message(), "Failed performing an operation on the lock file '" + lockPath() + "': " + reason);
        }
        EXPECT_EQ(contentsOf(lockPath()), contents);
    }

    std::string livePath = "/opt/other/ZELlauncher.exe";
    bool pathQueryFails = false;
};

TEST_F(LockFileTest, isNamedAfterTheLockNameInTheFolder)
{
    EXPECT_EQ(makeLockFile().path().text(), lockPath());
    const LockFile named(folder.path(), "ZELlauncher.exe", Optional<std::string>("ZELlauncher.exe-abc"));
    EXPECT_EQ(named.path().text(), folder.filePath("ZELlauncher.exe-abc.lock"));
    EXPECT_EQ(named.processFileName(), "ZELlauncher.exe");
}

TEST_F(LockFileTest, everyProviderIsRequired)
{
    const PidProvider pid = [] { return Pid(ownId); };
    const RunningProcessProvider running = [](Pid) { return true; };
    const ProcessPathProvider path = [](Pid) { return std::string("/x"); };
    const std::string prefix = "Failed performing an operation on the lock file '" + lockPath() + "': ";
    struct Case {
        PidProvider pid;
        RunningProcessProvider running;
        ProcessPathProvider path;
        std::string reason;
    };
    const Case cases[] = {
        {{}, {}, {}, "Cannot create lock file object for without a PID provider."},
        {pid, {}, path, "Cannot create lock file object for without a running process provider."},
        {pid, running, {}, "Cannot create lock file object for without a process path provider."},
    };
    for (const Case& entry : cases) {
        try {
            LockFile lockFile(folder.path(), "ZELlauncher.exe", entry.pid, entry.running, entry.path);
            ADD_FAILURE() << "no error for " << entry.reason;
        } catch (const LockFileError& error) {
            EXPECT_EQ(error.message(), prefix + entry.reason);
        }
    }
}

TEST_F(LockFileTest, createWritesTheOwnIdAsBareDigitsAndMakesTheFolder)
{
    LockFile lockFile(
        folder.filePath("locks"), "ZELlauncher.exe", [] { return Pid(ownId); }, [](Pid) { return true; },
        [](Pid) { return std::string(); });
    EXPECT_FALSE(lockFile.exists().value());
    lockFile.create();
    EXPECT_EQ(contentsOf(folder.filePath("locks/ZELlauncher.exe.lock")), "1000");
    EXPECT_TRUE(lockFile.exists().value());
    EXPECT_TRUE(lockFile.isOwned().value());
    EXPECT_FALSE(lockFile.isStale().value());
}

TEST_F(LockFileTest, readsTheStoredIdAndRejectsWhatIsNoId)
{
    struct Case {
        std::string contents;
        Optional<Pid> expected;
        std::string logged;
        int priority;
    };
    const Case cases[] = {
        {"123", Pid(123), "", 0},
        {"  123 trailing", Pid(123), "", 0},
        {"4294967295", Pid(4294967295u), "", 0},
        {"4294967296", {}, "Converted PID, 4294967296, is too large to fit in the Pid type (max: 4294967295).",
            Poco::Message::PRIO_WARNING},
        {"abc", {}, "Failed to read PID from lock file '" + lockPath() + "': ", Poco::Message::PRIO_ERROR},
        {"", {}, "Failed to read PID from lock file", Poco::Message::PRIO_ERROR},
        {"99999999999999999999999", {}, "Failed to read PID from lock file", Poco::Message::PRIO_ERROR},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.contents);
        writeLock(entry.contents);
        const LockFile lockFile = makeLockFile();
        EXPECT_EQ(lockFile.readPid(), entry.expected);
        if (!entry.logged.empty()) {
            EXPECT_TRUE(log.contains(entry.logged, entry.priority));
        }
    }
    std::filesystem::remove(lockPath());
    EXPECT_FALSE(makeLockFile().readPid().hasValue());
    EXPECT_TRUE(log.contains("Lock file '" + lockPath() + "' doesn't exist.", Poco::Message::PRIO_DEBUG));
}

TEST_F(LockFileTest, staleFilesAreReplacedAndLiveOnesRefused)
{
    struct Case {
        std::string name;
        std::string contents;
        std::string livePath;
        bool stale;
        std::string reason;
    };
    const Case cases[] = {
        {"own id", "1000", "", false, "the lock file is already owned."},
        {"live launcher", "2000", "/opt/other/ZELlauncher.exe", false, "the lock file is not stale."},
        {"live launcher, other case", "2000", "/opt/other/zellauncher.EXE", false, "the lock file is not stale."},
        {"live other program", "2000", "/usr/bin/editor", true, ""},
        {"ended process", "3000", "", true, ""},
        {"no number", "abc", "", true, ""},
        {"out of range", "4294967296", "", true, ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        writeLock(entry.contents);
        livePath = entry.livePath;
        LockFile lockFile = makeLockFile();
        EXPECT_EQ(lockFile.isStale(), Optional<bool>(entry.stale));
        expectCreation(lockFile, entry.stale, entry.reason, entry.contents);
    }
}

// A file's age beside the starts of the processes it may name: this process started ten minutes
// ago; the live launcher 2000 started when the case says.
TEST_F(LockFileTest, aFileIsJudgedByItsAgeBesideTheStartOfTheProcessItNames)
{
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    const auto before = [&now](time_t seconds) { return timespec{now.tv_sec - seconds, now.tv_nsec}; };
    struct Case {
        std::string name;
        std::string contents;
        // How long before now the file was written, and the live launcher started.
        time_t writtenBefore;
        time_t liveStartedBefore;
        bool stale;
        std::string reason;
    };
    const Case cases[] = {
        {"this process's id in a file older than this process", "1000", 3600, 0, true, ""},
        {"this process's id in a file it wrote", "1000", 60, 0, false, "the lock file is already owned."},
        {"an id whose process started after the file was written", "2000", 3600, 60, true, ""},
        {"a live launcher that started before it wrote the file", "2000", 60, 3600, false,
            "the lock file is not stale."},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        writeLock(entry.contents);
        const timespec written = before(entry.writtenBefore);
        const timespec times[2]{written, written};
        ASSERT_EQ(::utimensat(AT_FDCWD, lockPath().c_str(), times, 0), 0);
        const ProcessStartProvider started = [&](Pid pid) -> Optional<timespec> {
            if (pid == Pid(ownId)) {
                return before(600);
            }
            return pid == Pid(liveId) ? Optional<timespec>(before(entry.liveStartedBefore)) : Optional<timespec>();
        };
        LockFile lockFile(
            folder.path(), "ZELlauncher.exe", [] { return Pid(ownId); },
            [](Pid pid) { return pid == Pid(ownId) || pid == Pid(liveId); },
            [](Pid) { return std::string("/opt/launcher/ZELlauncher.exe"); }, {}, started);

        EXPECT_EQ(lockFile.isStale(), Optional<bool>(entry.stale));
        EXPECT_EQ(lockFile.isOwned(), Optional<bool>(entry.contents == "1000" && !entry.stale));
        expectCreation(lockFile, entry.stale, entry.reason, entry.contents);
    }
}

TEST_F(LockFileTest, aFailingProviderLeavesTheFileAndIsReported)
{
    writeLock("2000");
    pathQueryFails = true;
    LockFile lockFile = makeLockFile();
    EXPECT_FALSE(lockFile.isStale().hasValue());
    EXPECT_TRUE(log.contains(
        "Failed to check if lock file '" + lockPath() + "' is stale: no path for you", Poco::Message::PRIO_ERROR));
    try {
        lockFile.create();
        ADD_FAILURE() << "created without knowing the owner";
    } catch (const LockFileError& error) {
        EXPECT_EQ(error.message(),
            "Failed performing an operation on the lock file '" + lockPath()
                + "': failed to check if the lock file is stale");
        EXPECT_EQ(error.rootException(), "no path for you");
    }
    EXPECT_EQ(contentsOf(lockPath()), "2000");
}

TEST_F(LockFileTest, aFolderAtTheLockPathIsReplacedByTheFile)
{
    folder.writeFile("ZELlauncher.exe.lock/inside/file.txt", "x");
    LockFile lockFile = makeLockFile();
    EXPECT_FALSE(lockFile.exists().value());
    lockFile.create();
    EXPECT_EQ(contentsOf(lockPath()), "1000");
}

TEST_F(LockFileTest, releaseDeletesOnlyAFileThatHoldsTheOwnId)
{
    LockFile lockFile = makeLockFile();
    lockFile.create();
    // Another instance took the file over in between.
    writeLock("2000");
    lockFile.release();
    EXPECT_EQ(contentsOf(lockPath()), "2000");

    writeLock("1000");
    lockFile.release();
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
    lockFile.release();
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(LockFileTest, theStandardProvidersJudgeRealProcesses)
{
    {
        const fixtures::SleepingChild child;
        folder.writeFile("sleep.lock", std::to_string(child.pid()));
        LockFile live(folder.path(), "sleep");
        EXPECT_EQ(live.isStale(), Optional<bool>(false));
        EXPECT_THROW(live.create(), LockFileOwned);

        // The same running process under another program's lock name is no owner.
        folder.writeFile("ZELlauncher.lock", std::to_string(child.pid()));
        EXPECT_EQ(LockFile(folder.path(), "ZELlauncher").isStale(), Optional<bool>(true));
    }
    // A file an hour old names this process, as an earlier process of the same id left it, and a
    // child that started since.
    const auto madeAnHourAgo = [](const std::string& path) {
        timespec times[2]{};
        ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    folder.writeFile(self + ".lock", std::to_string(::getpid()));
    madeAnHourAgo(folder.filePath(self + ".lock"));
    LockFile earlier(folder.path(), self);
    EXPECT_EQ(earlier.isOwned(), Optional<bool>(false));
    EXPECT_EQ(earlier.isStale(), Optional<bool>(true));
    earlier.create();
    EXPECT_EQ(earlier.isOwned(), Optional<bool>(true));
    EXPECT_EQ(earlier.isStale(), Optional<bool>(false));
    EXPECT_THROW(earlier.create(), LockFileOwned);
    {
        const fixtures::SleepingChild child;
        folder.writeFile("sleep.lock", std::to_string(child.pid()));
        madeAnHourAgo(folder.filePath("sleep.lock"));
        EXPECT_EQ(LockFile(folder.path(), "sleep").isStale(), Optional<bool>(true));
    }

    folder.writeFile("sleep.lock", std::to_string(fixtures::endedProcessId()));
    LockFile ended(folder.path(), "sleep");
    EXPECT_EQ(ended.isStale(), Optional<bool>(true));
    ended.create();
    EXPECT_EQ(contentsOf(folder.filePath("sleep.lock")), std::to_string(::getpid()));
    EXPECT_EQ(ended.isOwned(), Optional<bool>(true));
}

// A lock file left by a killed launcher whose id now belongs to a thread of the kernel (kthreadd is 2
// after every boot): no program link, an empty command line. The standard providers never throw on
// it, for any user, and the file is stale, also with the white space the reader skips.
TEST_F(LockFileTest, aLockNamingAThreadOfTheKernelIsStale)
{
    const pid_t thread = test_support::aKernelThread();
    if (thread == 0) {
        GTEST_SKIP() << "This process-id namespace shows no thread of the kernel.";
    }
    for (const std::string& contents : {std::to_string(thread), " " + std::to_string(thread)}) {
        SCOPED_TRACE("'" + contents + "'");
        folder.writeFile("ZELlauncher.lock", contents);
        LockFile lockFile(folder.path(), "ZELlauncher");
        EXPECT_EQ(lockFile.isStale(), Optional<bool>(true));
        // Another user reads the file, not the thread's program link.
        test_support::handOver(folder.path());
        EXPECT_TRUE(test_support::checkUnprivileged(
            [&lockFile] { return lockFile.readPid().hasValue() && lockFile.isStale() == Optional<bool>(true); }));
        EXPECT_FALSE(log.contains("Failed to check if lock file"));
        lockFile.create();
        EXPECT_EQ(contentsOf(folder.filePath("ZELlauncher.lock")), std::to_string(::getpid()));
    }
}

// The times a file system keeps reach beyond what a count of nanoseconds in 64 bits holds (tmpfs
// any time_t, ext4 up to 2446): a live launcher's lock dated after 2262 is still its own, one dated
// before 1970 or 1677 older than its writer, and neither end of a time_t wraps around, also where
// a time on a whole or even second is taken as late as a coarse file system may have cut it.
TEST_F(LockFileTest, aLocksTimeIsJudgedWhereverItLiesInTheTimesAFileSystemKeeps)
{
    constexpr time_t lastSecond = std::numeric_limits<time_t>::max();
    constexpr time_t firstSecond = std::numeric_limits<time_t>::min();
    struct Case {
        std::string name;
        timespec written;
        bool stale;
    };
    const Case cases[] = {
        {"the last nanosecond a 64-bit count holds, 2262-04-11", {9'223'372'036, 854'775'807}, false},
        {"the nanosecond after it", {9'223'372'036, 854'775'808}, false},
        {"the second after it, odd", {9'223'372'037, 0}, false},
        {"2300, an even second", {10'413'792'000, 0}, false},
        {"2300, within a second", {10'413'792'001, 250'000'000}, false},
        {"the year 10000", {253'402'300'800, 0}, false},
        {"the last second a time_t holds, odd", {lastSecond, 0}, false},
        {"the last even second", {lastSecond - 1, 0}, false},
        {"1960, within a second", {-302'486'400, 500'000'000}, true},
        {"before the first nanosecond a 64-bit count holds, 1677", {-9'223'372'037, 0}, true},
        {"the first second a time_t holds, even", {firstSecond, 0}, true},
    };
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    const timespec liveStart{now.tv_sec - 600, now.tv_nsec};
    const std::string skipped = test_support::onFileSystemOfEveryTime([&](const std::string& everyTime) {
        for (const Case& each : cases) {
            SCOPED_TRACE(each.name);
            const std::string path = everyTime + "/ZELlauncher.lock";
            std::ofstream(path, std::ios::trunc) << "2000";
            const timespec times[2]{each.written, each.written};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            struct stat status { };
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            ASSERT_EQ(status.st_mtim.tv_sec, each.written.tv_sec) << "the file system cut the time";
            ASSERT_EQ(status.st_mtim.tv_nsec, each.written.tv_nsec) << "the file system cut the time";
            LockFile lockFile(
                everyTime, "ZELlauncher", [] { return Pid(ownId); },
                [](Pid pid) { return pid == Pid(ownId) || pid == Pid(liveId); },
                [](Pid) { return std::string("/opt/launcher/ZELlauncher"); }, {},
                [&liveStart](Pid) { return Optional<timespec>(liveStart); });
            EXPECT_EQ(lockFile.isStale(), Optional<bool>(each.stale));
        }
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// A child of this thread that runs "sleep", as this thread's user; it ends with the object.
class OwnSleeper {
public:
    OwnSleeper()
    {
        char sleep[] = "sleep";
        char seconds[] = "600";
        char* arguments[] = {sleep, seconds, nullptr};
        EXPECT_EQ(::posix_spawnp(&m_process, "sleep", nullptr, nullptr, arguments, environ), 0);
    }
    ~OwnSleeper()
    {
        ::kill(m_process, SIGKILL);
        ::waitpid(m_process, nullptr, 0);
    }
    OwnSleeper(const OwnSleeper&) = delete;
    OwnSleeper& operator=(const OwnSleeper&) = delete;

    [[nodiscard]] pid_t process() const { return m_process; }

private:
    pid_t m_process = -1;
};

// Under a /proc mounted with hidepid, another user sees nothing of process 1, of a thread of the
// kernel or of a daemon of another user (root's here), and may signal none of them: a lock in the
// user's own folder that names one (a killed launcher's id handed on) is no instance of that user's,
// though it was written after each of them started. The user's own live instance keeps its lock.
TEST_F(LockFileTest, underAProcThatHidesOtherUsersALockNamingAProcessTheUserCannotSeeIsStale)
{
    if (!test_support::runningAsRoot()) {
        GTEST_SKIP() << "Only root mounts /proc anew and keeps a process of another user.";
    }
    const fixtures::SleepingChild daemon;
    struct Owner {
        std::string name;
        pid_t process;
    };
    std::vector<Owner> owners{{"process 1", 1}, {"a daemon of another user", static_cast<pid_t>(daemon.pid())}};
    if (const pid_t thread = test_support::aKernelThread(); thread != 0) {
        owners.push_back({"a thread of the kernel", thread});
    }
    test_support::handOver(folder.path());
    const std::string lock = folder.filePath("ZELlauncher.lock");
    for (const int hidepid : {1, 2}) {
        const std::string skipped = test_support::onProcHidingOtherUsers(hidepid, [&] {
            for (const Owner& owner : owners) {
                EXPECT_TRUE(test_support::checkUnprivileged([&] {
                    SCOPED_TRACE(owner.name + ", hidepid=" + std::to_string(hidepid));
                    std::ofstream(lock, std::ios::trunc) << owner.process;
                    LockFile lockFile(folder.path(), "ZELlauncher");
                    EXPECT_EQ(lockFile.isStale(), Optional<bool>(true));
                    EXPECT_NO_THROW(lockFile.create());
                    EXPECT_EQ(contentsOf(lock), std::to_string(::getpid()));
                    return true;
                }));
            }
            EXPECT_TRUE(test_support::checkUnprivileged([&] {
                SCOPED_TRACE("the user's own instance, hidepid=" + std::to_string(hidepid));
                const OwnSleeper own;
                std::ofstream(folder.filePath("sleep.lock"), std::ios::trunc) << own.process();
                LockFile lockFile(folder.path(), "sleep");
                EXPECT_EQ(lockFile.isStale(), Optional<bool>(false));
                EXPECT_THROW(lockFile.create(), LockFileOwned);
                return true;
            }));
        });
        if (!skipped.empty()) {
            GTEST_SKIP() << skipped;
        }
    }
    EXPECT_FALSE(log.contains("Failed to check if lock file"));
}

// Something that is not a regular file in the lock file's place is never opened (a named pipe would
// hold the open until a writer came), and a link is never followed, wherever it leads: the queries
// answer at once without an error, the creation fails naming the place, and neither the link nor
// what it leads to changes.
TEST_F(LockFileTest, anotherKindOfFileInTheLockFilesPlaceFailsAtOnceNamingIt)
{
    for (const test_support::OtherKindOfFile& kind : test_support::notRegularFiles()) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove(lockPath());
        kind.make(lockPath());
        const std::string before = test_support::whatIsAt(lockPath());
        LockFile lockFile = makeLockFile();
        EXPECT_EQ(lockFile.exists(), Optional<bool>(false));
        EXPECT_FALSE(lockFile.readPid().hasValue());
        EXPECT_EQ(lockFile.isStale(), Optional<bool>(true));
        EXPECT_EQ(lockFile.isOwned(), Optional<bool>(false));
        try {
            lockFile.create();
            ADD_FAILURE() << "created over " << kind.name;
        } catch (const LockFilePlaceTaken& error) {
            EXPECT_EQ(error.place(), lockPath());
            EXPECT_EQ(notCreatedReason(error, folder.path()),
                lockPath() + ": something that is not a regular file is in the place of the lock file.");
        }
        lockFile.release();
        EXPECT_EQ(test_support::whatIsAt(lockPath()), before);
    }
    EXPECT_FALSE(log.contains("Failed to read PID from lock file"));
}

// On a file system that keeps whole seconds, a lock is stamped with the start of the second it was
// written in, which may come before its writer started: a live instance's lock, and this process's
// own, are never older than their writer; a predecessor's lock of this process's id (a first process
// of a process-id namespace of its own), written seconds before it started, stays stale. The times
// are set on the file, which the file system cuts to whole seconds as it cuts a write's.
TEST_F(LockFileTest, onAFileSystemOfWholeSecondsOnlyALockWrittenBeforeItsWriterIsStale)
{
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
    // Half-way into a second, ten minutes ago; this process started at the same time.
    const timespec liveStart{now.tv_sec - 600, 500'000'000};
    const auto plus = [&liveStart](long milliseconds) {
        const long long total = liveStart.tv_sec * 1'000'000'000LL + liveStart.tv_nsec + milliseconds * 1'000'000LL;
        return timespec{static_cast<time_t>(total / 1'000'000'000), static_cast<long>(total % 1'000'000'000)};
    };
    struct Case {
        std::string name;
        std::string contents;
        // When it was written, after the live launcher's and this process's start.
        long writtenAfterMilliseconds;
        bool stale;
    };
    const Case cases[] = {
        {"a live launcher's lock, written in the second it started", "2000", 100, false},
        {"a live launcher's lock, written a second later", "2000", 1100, false},
        {"this process's own lock, written as it started", "1000", 100, false},
        {"a predecessor's lock of this process's id, written three seconds before it started", "1000", -3000, true},
        {"a lock of an id handed on: its process started three seconds after it was written", "2000", -3000, true},
    };
    const std::string skipped = test_support::onWholeSecondFileSystem([&](const std::string& coarse) {
        for (const Case& each : cases) {
            SCOPED_TRACE(each.name);
            const std::string path = coarse + "/ZELlauncher.lock";
            std::ofstream(path, std::ios::trunc) << each.contents;
            const timespec written = plus(each.writtenAfterMilliseconds);
            const timespec times[2]{written, written};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            struct stat status { };
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            ASSERT_EQ(status.st_mtim.tv_nsec, 0) << "the file system keeps more than whole seconds";
            LockFile lockFile(
                coarse, "ZELlauncher", [] { return Pid(ownId); },
                [](Pid pid) { return pid == Pid(ownId) || pid == Pid(liveId); },
                [](Pid) { return std::string("/opt/launcher/ZELlauncher"); }, {},
                [&liveStart](Pid) { return Optional<timespec>(liveStart); });
            EXPECT_EQ(lockFile.isStale(), Optional<bool>(each.stale));
            EXPECT_EQ(lockFile.isOwned(), Optional<bool>(each.contents == "1000" && !each.stale));
        }
        // A real child, whose lock is written on this file system as soon as it runs.
        const fixtures::SleepingChild child;
        std::ofstream(coarse + "/sleep.lock") << child.pid();
        EXPECT_EQ(LockFile(coarse, "sleep").isStale(), Optional<bool>(false));
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

} // namespace
} // namespace zel::single_instance
