#include "zel/updater_shared/UpdaterInstanceLock.h"

#include "zel/single_instance/ApplicationInstance.h"

#include "platform/named_mutex/RuntimeFolder.h"

#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <sys/mount.h>

namespace zel::updater_shared {
namespace {

using fundamentals::ReturnCode;

// Two guards on one mutex name stand for two updater processes: the named mutex is a file lock
// that a second open description cannot take either.
class UpdaterInstanceLockTest : public ::testing::Test {
protected:
    static single_instance::InstanceInformation information(const std::string& mutexName)
    {
        return {
            fundamentals::Optional<std::string>(mutexName), fundamentals::Optional<std::string>("ZELupdater"), {}, {}};
    }

    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    test_support::TemporaryFolder m_locks;
    test_support::TemporaryFolder m_otherLocks;
    single_instance::ApplicationInstance m_first{m_locks.path(), information("Local\\ZEL_TEST_UPDATER_INSTANCE_LOCK")};
    single_instance::ApplicationInstance m_second{m_locks.path(), information("Local\\ZEL_TEST_UPDATER_INSTANCE_LOCK")};
};

TEST_F(UpdaterInstanceLockTest, aSecondUpdaterCannotLockWhileTheFirstHoldsTheGuard)
{
    {
        const auto held = UpdaterInstanceLock::take(&m_first);
        ASSERT_NE(held.lock, nullptr);
        const auto refused = UpdaterInstanceLock::take(&m_second);
        EXPECT_EQ(refused.lock, nullptr);
        EXPECT_EQ(refused.refusal, LockRefusal::HeldByAnother);
        EXPECT_EQ(refused.failureCode(ReturnCode::FailedMovingFiles), ReturnCode::UpdaterAlreadyRunning);
        EXPECT_TRUE(m_log.contains("Could not lock process. Assuming another Updater is running. "));

        // A guard whose mutex is free but whose lock file a live updater holds.
        single_instance::ApplicationInstance sameFile(m_locks.path(), information("Local\\ZEL_TEST_SAME_LOCK_FILE"));
        const auto byFile = UpdaterInstanceLock::take(&sameFile);
        EXPECT_EQ(byFile.lock, nullptr);
        EXPECT_EQ(byFile.refusal, LockRefusal::HeldByAnother);
        // It kept no mutex of its own.
        single_instance::ApplicationInstance sameMutex(
            m_otherLocks.path(), information("Local\\ZEL_TEST_SAME_LOCK_FILE"));
        EXPECT_NE(UpdaterInstanceLock::take(&sameMutex).lock, nullptr);
    }
    // Given back at the end of the operation.
    EXPECT_NE(UpdaterInstanceLock::take(&m_second).lock, nullptr);
    EXPECT_TRUE(m_log.contains("Unlock Updater instance global mutex"));
}

TEST_F(UpdaterInstanceLockTest, anEarlyReleaseLetsTheStartedUpdaterLockAtOnce)
{
    const auto held = UpdaterInstanceLock::take(&m_first);
    ASSERT_NE(held.lock, nullptr);
    held.lock->releaseEarly();
    const auto child = UpdaterInstanceLock::take(&m_second);
    EXPECT_NE(child.lock, nullptr);
}

TEST_F(UpdaterInstanceLockTest, aGuardThatCannotBeMadeForWantOfSpaceIsADiskFailureAndKeepsNothing)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "This machine lets no process mount a file system, not even in namespaces of its own.";
    }
    struct Case {
        const char* description;
        std::string folder;
    };
    const std::vector<Case> cases{
        {"no space for the lock file", m_locks.path()},
        {"no space for the mutexes", platform::named_mutex::runtimeFolder()},
    };
    // The new run goes through the test again up to the statement: it has no thread there, so
    // that it may enter namespaces of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        test_support::ChildWatchdog watchdog("the death test's new run");
        watchdog.watchNewChildren();
        EXPECT_EXIT(
            {
                test_support::mountFullFileSystems({c.folder});
                const auto refused = UpdaterInstanceLock::take(&m_first);
                const bool diskFailure = refused.lock == nullptr && refused.refusal == LockRefusal::NotCreated
                    && refused.failureCode(ReturnCode::FailedMovingFiles) == ReturnCode::FailedMovingFiles
                    && m_log.contains("Could not create the lock of the Updater process. ")
                    && m_log.contains("No space left on device");
                // With the space back, the same guard is free to take: nothing of it stayed held.
                const bool unmounted = ::umount2(c.folder.c_str(), MNT_DETACH) == 0;
                const bool takenLater = unmounted && UpdaterInstanceLock::take(&m_first).lock != nullptr;
                std::cerr << "disk failure: " << diskFailure << ", taken later: " << takenLater << "\n";
                std::_Exit(diskFailure && takenLater ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "disk failure: 1, taken later: 1");
    }
}

} // namespace
} // namespace zel::updater_shared
