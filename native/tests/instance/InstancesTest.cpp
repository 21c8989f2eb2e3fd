/*
 * Checks the guards that keep the launcher and the updater to one running instance each, and where
 * their lock files lie. Both guards are reached through instance(), and acquire() hands out a lock
 * file to be held for as long as the guard is taken. The bodies touch state made once per process,
 * which is why they run through runInFreshProcess.
 */
#include "zel/instance/LauncherInstance.h"
#include "zel/instance/LockFilesDirectory.h"
#include "zel/instance/UpdaterInstance.h"

#include "zel/single_instance/SingleInstanceError.h"

#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zel::instance {
namespace {

// Each body runs in a fresh process: the guards and the data folder are made once per process.
TEST(InstancesTest, bothProgramsKeepTheirLockFilesInTheLaunchersLocksFolder)
{
    test_support::runInFreshProcess([] {
        // XDG_DATA_HOME has to be set in the new process, because std::string cannot be built from
        // a null pointer.
        const std::string locks
            = std::string(std::getenv("XDG_DATA_HOME")) + "/Programs/Varnholt Zel/ZELlauncher/locks";
        EXPECT_EQ(lockFilesDirectory(), locks);
        EXPECT_EQ(LauncherInstance::instance().makeLockFile().path().text(), locks + "/ZELlauncher.lock");
        // The updater's file also lies in the launcher's folder; only the file name tells the two
        // apart.
        EXPECT_EQ(UpdaterInstance::instance().makeLockFile().path().text(), locks + "/ZELupdater.lock");
        EXPECT_EQ(&LauncherInstance::instance(), &LauncherInstance::instance());
    });
}

TEST(InstancesTest, takingTheUpdatersGuardTwiceFailsOnItsMutex)
{
    test_support::runInFreshProcess([] {
        UpdaterInstance& guard = UpdaterInstance::instance();
        EXPECT_FALSE(guard.isInstanceRunning());
        auto lockFile = guard.acquire();
        ASSERT_TRUE(lockFile.hasValue());
        EXPECT_TRUE(guard.isInstanceRunning());
        // The two programs are guarded separately, so holding the updater's guard does not make
        // the launcher look as if it were running.
        EXPECT_FALSE(LauncherInstance::instance().isInstanceRunning());
        // The first lock file is still held here, so the second attempt meets the existing mutex
        // even within the same process.
        try {
            (void)guard.acquire();
            ADD_FAILURE() << "took the guard twice";
        } catch (const single_instance::SingleInstanceError& error) {
            EXPECT_EQ(error.message(),
                "Could not lock global mutex 'Local\\ZEL_LAUNCHER_UPDATER_SINGLE_INSTANCE_MUTEX', because it already "
                "exists.");
        }
        lockFile.value().release();
    });
}

} // namespace
} // namespace zel::instance
