/*
 * Checks the names ETagsDb makes from its suffix and the lifetime of the lock it holds. The lock
 * is taken on construction and released on destruction, and it is shared by all suffixes, which
 * the tests show with a second database named "other". The captured log lines prove the order:
 * taking and releasing go to the database log, early release and retaking to the application log.
 */
#include "zel/etags_caching/ETagsDb.h"

#include "zel/service_library/SharedConstants.h"

#include "tests/etags_caching/ETagsFixture.h"
#include "tests/support/common/Waiting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace zel::etags_caching {
namespace {

using test_support::ETagsTest;
using ::testing::ElementsAre;

TEST(ETagsDbNames, theSuffixNamesTheFileAndTheSession)
{
    // An empty suffix adds no hyphen. With "abc" the file gets one, "etags-abc.db", and the
    // session does not, "ETagsabc".
    EXPECT_EQ(ETagsDb::fileName(""), "etags.db");
    EXPECT_EQ(ETagsDb::sessionName(""), "ETags");
    EXPECT_EQ(ETagsDb::fileName("abc"), "etags-abc.db");
    EXPECT_EQ(ETagsDb::sessionName("abc"), "ETagsabc");
    EXPECT_EQ(ETagsDb::databasePath("abc"), service_library::vessaStorageDirectoryPath() + "/etags-abc.db");
}

TEST_F(ETagsTest, opensTheSuffixsFileUnderTheLockNameAndLogsTakingAndReleasing)
{
    {
        // The block ends the database's life before the lines are read, so the release is among
        // them.
        ETagsDb database("HttpClient::performRequest Store ETag for https://a.test/x", suffix);
        EXPECT_EQ(database.session().name(), "ETagstest");
        EXPECT_EQ(database.session().uri(), "sqlite:///" + path());
    }
    EXPECT_THAT(databaseLines(),
        ElementsAre("Taking lock for session HttpClient::performRequest Store ETag for https://a.test/x.",
            "Releasing lock for session HttpClient::performRequest Store ETag for https://a.test/x."));
}

TEST_F(ETagsTest, aSecondDatabaseOnAnotherThreadWaitsUntilTheFirstIsGone)
{
    // Guards the list, since both threads add to it.
    std::mutex eventsMutex;
    std::vector<std::string> events;
    const auto record = [&](const std::string& event) {
        const std::lock_guard lock(eventsMutex);
        events.push_back(event);
    };

    // Held in an optional so that reset() can end it at a chosen moment. It must go before the
    // join, or the other thread would wait for the lock forever.
    std::optional<ETagsDb> first;
    first.emplace("first", suffix);
    std::atomic<bool> started = false;
    std::thread other([&] {
        started = true;
        // Another suffix: the mutex is shared by all of them.
        const ETagsDb second("second", "other");
        record("second open");
    });
    // Waits until the thread runs, not until it reaches the lock. The order is certain either way,
    // as the first database stays open until after its event is recorded.
    EXPECT_TRUE(zel::test_support::pollUntil([&started] { return started.load(); }));
    record("first closing");
    first.reset();
    other.join();

    EXPECT_THAT(events, ElementsAre("first closing", "second open"));
    // The second "Taking" line comes after the first release, so it is written once the lock is
    // held, not when the waiting begins.
    EXPECT_THAT(databaseLines(),
        ElementsAre("Taking lock for session first.", "Releasing lock for session first.",
            "Taking lock for session second.", "Releasing lock for session second."));
}

TEST_F(ETagsTest, anEarlyReleaseLetsOthersInUntilTheLockIsRetaken)
{
    ETagsDb database("held", suffix);
    database.releaseLockEarly();
    // Releasing twice, like retaking twice below, changes nothing and leaves a line in the log.
    database.releaseLockEarly();
    // The join returns only if the lock really is free; it would hang otherwise.
    std::thread([] { const ETagsDb other("between", "other"); }).join();
    database.retakeLock();
    database.retakeLock();

    EXPECT_THAT(applicationLines(),
        ElementsAre("Early releasing lock for session held.", "Unlocking already unlocked session held.",
            "Retaking lock for session held.", "Locking already locked session held."));
    // The held database is still open, so its final release is missing here.
    EXPECT_THAT(databaseLines(),
        ElementsAre("Taking lock for session held.", "Taking lock for session between.",
            "Releasing lock for session between."));
}

TEST_F(ETagsTest, theSessionCanBeVacuumed)
{
    createTable();
    ETagsDb database("Vacuum at shutdown", suffix);
    // SQLite refuses to vacuum inside an open transaction, so the session must not have one at
    // this point.
    EXPECT_NO_THROW(database.session().vacuum());
    EXPECT_FALSE(database.session().holdsStoreWriteLock());
}

} // namespace
} // namespace zel::etags_caching
