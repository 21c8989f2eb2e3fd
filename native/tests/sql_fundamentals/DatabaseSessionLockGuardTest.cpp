/*
 * Checks that DatabaseSessionLockGuard ties a session's store write lock to a scope: taken by the
 * constructor and released by the destructor, also when an exception leaves the scope. A guard
 * must start from an unlocked session, and a release that fails is logged instead of thrown. Lock
 * messages go to the "Database" logger, while the guard's own name appears in the application log.
 */
#include "zel/sql_fundamentals/DatabaseSessionLockGuard.h"

#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include "tests/sql_fundamentals/SqlFundamentalsFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::sql_fundamentals {
namespace {

using test_support::SqlFundamentalsTest;
using ::testing::ElementsAre;

using DatabaseSessionLockGuardTest = SqlFundamentalsTest;

TEST_F(DatabaseSessionLockGuardTest, holdsTheLockForItsScopeAndLogsTakingAndReleasing)
{
    DatabaseSession session("first", m_path, 1000, 60);
    {
        const DatabaseSessionLockGuard guard("Releasing for a test", session);
        EXPECT_TRUE(session.holdsStoreWriteLock());
    }
    EXPECT_FALSE(session.holdsStoreWriteLock());
    EXPECT_THAT(databaseLines(),
        ElementsAre("Taking store write lock for session 'first'.", "Released store write lock for session 'first'."));
    EXPECT_THAT(applicationLines(), ElementsAre("Executing 'Releasing for a test'."));
}

TEST_F(DatabaseSessionLockGuardTest, releasesTheLockWhenTheScopeThrows)
{
    DatabaseSession session("first", m_path, 1000, 60);
    try {
        const DatabaseSessionLockGuard guard("Releasing for a test", session);
        throw std::runtime_error("the entity failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(session.holdsStoreWriteLock());
    // The first session is still alive here, so the second can take the lock of the same file only
    // because the guard gave it back.
    DatabaseSession second("second", m_path, 1000, 60);
    second.lockStoreWrite();
    EXPECT_TRUE(second.holdsStoreWriteLock());
}

TEST_F(DatabaseSessionLockGuardTest, onASessionThatHoldsItsLockThrowsAndLeavesTheLockWithTheSession)
{
    DatabaseSession session("first", m_path, 1000, 60);
    session.lockStoreWrite();
    try {
        // The constructor throws, so no guard exists whose destructor could release the lock the
        // session took for itself.
        const DatabaseSessionLockGuard guard("Releasing for a test", session);
        FAIL() << "guard made";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Session 'first' is already locked!");
    }
    EXPECT_TRUE(session.holdsStoreWriteLock());
}

TEST_F(DatabaseSessionLockGuardTest, aFailedReleaseIsLoggedNotThrown)
{
    DatabaseSession session("first", m_path, 1000, 60);
    {
        const DatabaseSessionLockGuard guard("Releasing for a test", session);
        // Unlocking by hand makes the guard's own release fail; a destructor that let that error
        // out would end the process, as destructors are noexcept by default.
        session.unlockStoreWrite();
    }
    const auto lines = applicationLines();
    // The size must be asserted before lines[1] is read; the line before it is the guard's
    // "Executing" message.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[1].starts_with(
        "Error while destroying 'Releasing for a test'. Error Message: Session 'first' is already unlocked!"))
        << lines[1];
}

} // namespace
} // namespace zel::sql_fundamentals
