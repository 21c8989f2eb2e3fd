#include "zel/updater_shared/UpdaterInstanceLock.h"

#include "zel/single_instance/ApplicationInstance.h"

#include "tests/support/DefaultLoggerCapture.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace zel::updater_shared {
namespace {

// Two guards on one mutex name stand for two updater processes: the named mutex is a file lock
// that a second open description cannot take either.
class UpdaterInstanceLockTest : public ::testing::Test {
protected:
    single_instance::InstanceInformation information() const
    {
        return {fundamentals::Optional<std::string>("Local\\ZEL_TEST_UPDATER_INSTANCE_LOCK"),
            fundamentals::Optional<std::string>("ZELupdater"), {}, {}};
    }

    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    test_support::TemporaryFolder m_locks;
    single_instance::ApplicationInstance m_first{m_locks.path(), information()};
    single_instance::ApplicationInstance m_second{m_locks.path(), information()};
};

TEST_F(UpdaterInstanceLockTest, aSecondUpdaterCannotLockWhileTheFirstHoldsTheGuard)
{
    {
        const auto held = UpdaterInstanceLock::take(&m_first);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(UpdaterInstanceLock::take(&m_second), nullptr);
        EXPECT_TRUE(m_log.contains("Could not lock process. Assuming another Updater is running. "));
    }
    // Given back at the end of the operation.
    EXPECT_NE(UpdaterInstanceLock::take(&m_second), nullptr);
    EXPECT_TRUE(m_log.contains("Unlock Updater instance global mutex"));
}

TEST_F(UpdaterInstanceLockTest, anEarlyReleaseLetsTheStartedUpdaterLockAtOnce)
{
    const auto held = UpdaterInstanceLock::take(&m_first);
    ASSERT_NE(held, nullptr);
    held->releaseEarly();
    const auto child = UpdaterInstanceLock::take(&m_second);
    EXPECT_NE(child, nullptr);
}

} // namespace
} // namespace zel::updater_shared
