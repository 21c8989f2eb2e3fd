/*
 * Checks how a single-instance guard is taken, detected and given back, where the guard joins
 * named global mutexes with a lock file that holds a process id. acquire() takes the mutexes and
 * then creates the lock file, which it returns for the caller to release; the mutexes are given
 * back by a separate call. Detection reads the same marks without taking them. Most tests stay in
 * one process and write lock files by hand, with a live or an ended process id, while the
 * contention test starts second processes that reach this one's folders through environment
 * variables.
 */
#include "zel/single_instance/ApplicationInstance.h"

#include "zel/process_launching/ProcessQueries.h"
#include "zel/single_instance/LockFileError.h"

#include "tests/single_instance/SingleInstanceTestFixture.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zel::single_instance {
namespace {

using fundamentals::Optional;

// A guard like the launcher's, with mutex names of this test's own.
class ApplicationInstanceTest : public fixtures::SingleInstanceTest {
protected:
    // The file a Guard uses when it has neither a suffix nor another program name.
    std::string lockPath() const { return folder.filePath("ZELlauncher.lock"); }
};

// An ApplicationInstance is not movable; this builds one in place.
struct Guard {
    // The last argument of InstanceInformation, the additional mutexes, stays empty here; a test
    // that needs some builds its ApplicationInstance directly.
    Guard(const std::string& folder, const std::string& mutexName, Optional<std::string> suffix = {},
        const std::string& program = "ZELlauncher")
        : instance(folder, InstanceInformation(mutexName, program, std::move(suffix), {}))
    {
    }
    ApplicationInstance instance;
};

TEST(InstanceInformationTest, needsAtLeastOneMark)
{
    // FAIL() records the failure and returns from the test, it does not throw, so the catch below
    // sees just the constructor's own error.
    try {
        InstanceInformation information({}, {}, {}, {});
        FAIL() << "accepted an empty description";
    } catch (const SingleInstanceError& error) {
        EXPECT_EQ(error.message(),
            "Instance information must specify at least one of: mutex name, filename, additional mutexes.");
    }
    // One mark of any kind is enough, even a lone additional mutex.
    EXPECT_NO_THROW(InstanceInformation({}, {}, {}, {"Local\\ONLY_ADDITIONAL"}));
}

// Without a suffix the pattern is the name of the own lock file. With the suffix "abc" the own
// file is ZELlauncher-abc.lock, but the pattern ZELlauncher-*.lock also finds the files of
// instances with other suffixes.
TEST_F(ApplicationInstanceTest, lockNamesAndFiltersWithAndWithoutSuffix)
{
    Guard plain(folder.path(), "Local\\NAMES_PLAIN");
    EXPECT_EQ(plain.instance.lockFileName(), Optional<std::string>("ZELlauncher"));
    EXPECT_EQ(plain.instance.glob(), Optional<std::string>("ZELlauncher.lock"));
    EXPECT_EQ(plain.instance.makeLockFile().path().text(), lockPath());

    Guard suffixed(folder.path(), "Local\\NAMES_SUFFIXED", std::string("abc"));
    EXPECT_EQ(suffixed.instance.lockFileName(), Optional<std::string>("ZELlauncher-abc"));
    EXPECT_EQ(suffixed.instance.glob(), Optional<std::string>("ZELlauncher-*.lock"));

    // With no file name there is no lock file to return, so the empty result of acquire() is no
    // failure here: a guard that is already held is reported by an exception.
    ApplicationInstance mutexOnly(folder.path(), InstanceInformation(std::string("Local\\NAMES_NONE"), {}, {}, {}));
    EXPECT_FALSE(mutexOnly.lockFileName().hasValue());
    EXPECT_FALSE(mutexOnly.glob().hasValue());
    EXPECT_FALSE(mutexOnly.acquire().hasValue());
}

TEST_F(ApplicationInstanceTest, takingTheGuardTwiceWithoutReleasingTheMutexesFails)
{
    Guard guard(folder.path(), "Local\\TAKEN_TWICE");
    Optional<LockFile> lockFile = guard.instance.acquire();
    ASSERT_TRUE(lockFile.hasValue());
    EXPECT_EQ(contentsOf(lockPath()), std::to_string(process_launching::currentPid().value()));
    // The lock file is live at this point too, so GlobalMutexHeld, not LockFileOwned, shows that
    // the mutex is tried before the file.
    try {
        (void)guard.instance.acquire();
        FAIL() << "took the guard twice";
    } catch (const GlobalMutexHeld& error) {
        EXPECT_EQ(error.message(), "Could not lock global mutex 'Local\\TAKEN_TWICE', because it already exists.");
    }

    // The two halves are released apart: release() deletes the file, and the mutexes stay taken
    // until releaseMutexes().
    lockFile.value().release();
    guard.instance.releaseMutexes();
    Optional<LockFile> again = guard.instance.acquire();
    EXPECT_TRUE(again.hasValue());
    again.value().release();
}

TEST_F(ApplicationInstanceTest, aHeldMutexWithoutALockFileCountsAsRunning)
{
    Guard guard(folder.path(), "Local\\MUTEX_ONLY");
    EXPECT_FALSE(guard.instance.isInstanceRunning());
    const auto mutex = createGlobalMutex("Local\\MUTEX_ONLY");
    // With no file in the folder, the answer below can come from the mutex alone.
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
    EXPECT_TRUE(guard.instance.isInstanceRunning());
}

TEST_F(ApplicationInstanceTest, aLiveLockFileCountsAsRunningAndAStaleOneDoesNot)
{
    Guard guard(folder.path(), "Local\\LOCK_FILE_ONLY");
    folder.writeFile("ZELlauncher.lock", std::to_string(fixtures::endedProcessId()));
    EXPECT_FALSE(guard.instance.isInstanceRunning());
    // The id is this test's own process, and isInstanceRunning() counts it. detectOtherInstance()
    // differs: it leaves the own lock file out.
    folder.writeFile("ZELlauncher.lock", std::to_string(process_launching::currentPid().value()));
    EXPECT_TRUE(guard.instance.isInstanceRunning());
}

TEST_F(ApplicationInstanceTest, anAdditionalMutexThatCannotBeTakenIsSkipped)
{
    // Taken first, so that the guard below finds one of its two additional mutexes held. That
    // costs a warning, whereas a held main mutex makes acquire() throw.
    const auto elsewhere = createGlobalMutex("Local\\ADDITIONAL_HELD");
    ApplicationInstance guard(folder.path(),
        InstanceInformation(std::string("Local\\ADDITIONAL_OWN"), std::string("ZELlauncher"), {},
            {"Local\\ADDITIONAL_HELD", "Local\\ADDITIONAL_FREE"}));
    Optional<LockFile> lockFile = guard.acquire();
    EXPECT_TRUE(lockFile.hasValue());
    EXPECT_TRUE(
        log.contains("Failed to lock additional mutex 'Local\\ADDITIONAL_HELD': ", Poco::Message::PRIO_WARNING));
    // The free mutex comes after the held one in the list, so this shows that one failure does not
    // end the loop over the rest.
    EXPECT_TRUE(globalMutexExists("Local\\ADDITIONAL_FREE"));
    guard.releaseMutexes();
    EXPECT_FALSE(globalMutexExists("Local\\ADDITIONAL_FREE"));
    EXPECT_FALSE(globalMutexExists("Local\\ADDITIONAL_OWN"));
    lockFile.value().release();
}

TEST_F(ApplicationInstanceTest, theOwnLockFileIsNoOtherInstance)
{
    // The result has three states: empty when no live lock file is found, false when the live one
    // is the guard's own, true when it is another's.
    Guard guard(folder.path(), "Local\\DETECT_OWN");
    EXPECT_FALSE(guard.instance.detectOtherInstance().hasValue());
    EXPECT_TRUE(
        log.contains("Detected no other application instance (no lock file).", Poco::Message::PRIO_INFORMATION));

    Optional<LockFile> lockFile = guard.instance.acquire();
    // The first detection has already logged a "Detected" line, so the loop below looks only at
    // lines added after this count.
    const std::size_t linesBefore = log.texts().size();
    EXPECT_EQ(guard.instance.detectOtherInstance(), Optional<bool>(false));
    const auto texts = log.texts();
    for (std::size_t index = linesBefore; index < texts.size(); ++index) {
        EXPECT_EQ(texts[index].find("Detected"), std::string::npos) << texts[index];
    }
    lockFile.value().release();

    folder.writeFile("ZELlauncher.lock", std::to_string(fixtures::endedProcessId()));
    EXPECT_FALSE(guard.instance.detectOtherInstance().hasValue());
    EXPECT_TRUE(
        log.contains("Detected no other application instance (lock file is stale).", Poco::Message::PRIO_INFORMATION));
}

TEST_F(ApplicationInstanceTest, liveLockFilesOfOtherSuffixesAreOtherInstances)
{
    Guard guard(folder.path(), "Local\\DETECT_SUFFIXED", std::string("mine"));
    // Each live file here holds this same id, so the guard must tell its own file by name, not by
    // id: ZELlauncher-mine.lock is left out, ZELlauncher-other.lock is reported. The stale file
    // and the one outside the pattern ZELlauncher-*.lock do not count.
    const std::string own = std::to_string(process_launching::currentPid().value());
    folder.writeFile("ZELlauncher-mine.lock", own);
    folder.writeFile("ZELlauncher-stale.lock", std::to_string(fixtures::endedProcessId()));
    folder.writeFile("Unrelated-live.lock", own);
    EXPECT_TRUE(guard.instance.otherInstances().lockFiles.empty());

    folder.writeFile("ZELlauncher-other.lock", own);
    const OtherInstances others = guard.instance.otherInstances();
    ASSERT_EQ(others.lockFiles.size(), 1u);
    EXPECT_EQ(others.lockFiles.front(), folder.filePath("ZELlauncher-other.lock"));
    EXPECT_EQ(guard.instance.detectOtherInstance(), Optional<bool>(true));
    EXPECT_TRUE(log.contains(
        "Detected another application instance (lock file '" + folder.filePath("ZELlauncher-other.lock") + "').",
        Poco::Message::PRIO_INFORMATION));
}

TEST_F(ApplicationInstanceTest, withoutAFileNameNoLockFileIsLookedFor)
{
    // The log line names the instance by its mutex, as it has no file name.
    ApplicationInstance guard(folder.path(), InstanceInformation(std::string("Local\\NO_FILES"), {}, {}, {}));
    EXPECT_FALSE(guard.detectOtherInstance().hasValue());
    EXPECT_TRUE(log.contains(
        "The application instance, 'Local\\NO_FILES', does not use file locks.", Poco::Message::PRIO_DEBUG));
}

// The second process sees this one's runtime folder and lock folder through these variables
// (its own folder roots are new). It runs the test from its start again, so it must keep the
// values it inherited.
struct SharedFolders {
    // The last argument, 0, keeps a variable that is already set. With 1, the second process would
    // put its own new folders over the inherited ones and never meet the first one's guard.
    explicit SharedFolders(const std::string& lockFolder)
    {
        ::setenv("ZEL_TEST_SHARED_RUNTIME", std::getenv("XDG_RUNTIME_DIR"), 0);
        ::setenv("ZEL_TEST_SHARED_LOCKS", lockFolder.c_str(), 0);
    }
    // As the constructor never overwrites, values left behind would send a later user of this
    // struct to folders of an earlier test.
    ~SharedFolders()
    {
        ::unsetenv("ZEL_TEST_SHARED_RUNTIME");
        ::unsetenv("ZEL_TEST_SHARED_LOCKS");
    }
    // A copy's destructor would unset the variables while the other object still needs them.
    SharedFolders(const SharedFolders&) = delete;
    SharedFolders& operator=(const SharedFolders&) = delete;
};

// Both processes run this test program, so its lock file names it.
std::string testProgram()
{
    // A running process counts as the owner only if its program matches the lock's name, so under
    // the name ZELlauncher the second process would judge the first one's file stale.
    return std::filesystem::path(process_launching::currentProcessPath()).filename().string();
}

// Must run before the second process builds a Guard on the shared folders. Here the last argument
// is 1, because the process already has a runtime folder of its own that has to be replaced.
void useParentsFolders()
{
    ::setenv("XDG_RUNTIME_DIR", std::getenv("ZEL_TEST_SHARED_RUNTIME"), 1);
}

TEST_F(ApplicationInstanceTest, aSecondProcessCannotTakeTheGuardWhileTheFirstHoldsIt)
{
    // Set before the second process starts, which inherits the environment. That process runs
    // these lines again as well, but in its own new folders, so its acquire() here does not
    // collide with this one.
    const SharedFolders shared(folder.path());
    Guard guard(folder.path(), "Local\\CONTENDED", {}, testProgram());
    Optional<LockFile> lockFile = guard.instance.acquire();
    ASSERT_TRUE(lockFile.hasValue());

    // The lambda captures nothing: in the second process, folder is a different one, so the shared
    // path has to come from the environment.
    test_support::runInFreshProcess([] {
        useParentsFolders();
        Guard second(std::getenv("ZEL_TEST_SHARED_LOCKS"), "Local\\CONTENDED", {}, testProgram());
        EXPECT_TRUE(second.instance.isInstanceRunning());
        EXPECT_THROW((void)second.instance.acquire(), SingleInstanceError);
        // Only the lock file: its owner runs the same program, so it is live.
        Guard lockOnly(std::getenv("ZEL_TEST_SHARED_LOCKS"), "Local\\CONTENDED_UNHELD", {}, testProgram());
        // Nobody holds this mutex name, so acquire() gets past the mutex and is stopped by the
        // lock file, hence the narrower LockFileOwned.
        EXPECT_TRUE(lockOnly.instance.isInstanceRunning());
        EXPECT_THROW((void)lockOnly.instance.acquire(), LockFileOwned);
    });

    lockFile.value().release();
    guard.instance.releaseMutexes();
    test_support::runInFreshProcess([] {
        useParentsFolders();
        Guard second(std::getenv("ZEL_TEST_SHARED_LOCKS"), "Local\\CONTENDED", {}, testProgram());
        EXPECT_FALSE(second.instance.isInstanceRunning());
        Optional<LockFile> taken = second.instance.acquire();
        EXPECT_TRUE(taken.hasValue());
        // Left behind on purpose: this process ends, so the file goes stale.
    });
    // The file outlived its process, but it names an ended one and the mutex went with that
    // process, so neither counts as running and acquire() replaces the file's id with this
    // process's.
    EXPECT_TRUE(std::filesystem::exists(folder.filePath(testProgram() + ".lock")));
    EXPECT_FALSE(guard.instance.isInstanceRunning());
    Optional<LockFile> retaken = guard.instance.acquire();
    EXPECT_TRUE(retaken.hasValue());
    EXPECT_EQ(
        contentsOf(folder.filePath(testProgram() + ".lock")), std::to_string(process_launching::currentPid().value()));
    retaken.value().release();
}

// Another user's launcher: its program's link is hidden from this user, its command line is not.
// The detection never throws on it, and names it another instance.
TEST_F(ApplicationInstanceTest, anotherUsersInstanceWhoseProgramIsHiddenIsDetectedWithoutAnError)
{
    if (!test_support::runningAsRoot()) {
        GTEST_SKIP() << "Only root runs a process whose program another user of this test cannot see.";
    }
    // The child runs "sleep", so the lock file and the guard below use that name; under another
    // name the file would be stale.
    const fixtures::SleepingChild child;
    folder.writeFile("sleep.lock", std::to_string(child.pid()));
    test_support::handOver(folder.path());
    EXPECT_TRUE(test_support::checkUnprivileged([this] {
        // No mutex name is given, so both answers rest on the lock file.
        ApplicationInstance guard(folder.path(), InstanceInformation({}, std::string("sleep"), {}, {}));
        EXPECT_EQ(guard.isInstanceRunning(), true);
        EXPECT_EQ(guard.detectOtherInstance(), Optional<bool>(true));
        return true;
    }));
}

} // namespace
} // namespace zel::single_instance
