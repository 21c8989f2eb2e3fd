/*
 * Exercises DatabaseSession against real SQLite files: waiting on a busy file, the registry of
 * running sessions, and the store write lock. SQLite calls onBusy with a growing count, and the
 * session pauses and lets SQLite try again until its busy timeout is used up. Sessions on one file
 * take the store write lock in turn, and taking and releasing it must come in pairs. Pauses are
 * recorded instead of slept, so long waits are checked by count and sum.
 */
#include "zel/sql_fundamentals/DatabaseSession.h"

#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include "tests/sql_fundamentals/SqlFundamentalsFixture.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/SQLiteException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

namespace zel::sql_fundamentals {
namespace {

using namespace std::chrono_literals;
using namespace Poco::Data::Keywords;
using test_support::SqlFundamentalsTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using zel::test_support::SqliteConnection;

using DatabaseSessionTest = SqlFundamentalsTest;

// The fraction is cut off before 10 is added, and a sum below zero becomes 0: -2.7 turns into -2
// and gives 8 ms, while -14.2 turns into -14, sums to -4 and gives 0 ms.
TEST(BusyPause, isTheSampleTruncatedTowardsZeroPlusTenAndNeverNegative)
{
    const std::vector<std::pair<float, std::chrono::milliseconds>> cases
        = {{0.0F, 10ms}, {2.7F, 12ms}, {-2.7F, 8ms}, {-9.9F, 1ms}, {-10.0F, 0ms}, {-14.2F, 0ms}, {6.0F, 16ms}};
    for (const auto& [sample, pause] : cases) {
        EXPECT_EQ(internals::busyPause(sample), pause) << sample;
    }
}

TEST_F(DatabaseSessionTest, aFileLockedByAnotherConnectionMakesTheBusyHandlerWaitThenGiveUp)
{
    createNotesTable();
    DatabaseSession first("first", m_path, 1000, 60);
    // Runs no statement; it is there so that the final warning has two running sessions to list.
    const DatabaseSession second("second", m_path, 1000, 60);
    SqliteConnection other(m_path);
    other.execute("BEGIN EXCLUSIVE;");

    int count = 0;
    EXPECT_THROW((first << "SELECT COUNT(*) FROM Notes;", into(count), now), Poco::Data::SQLite::DBLockedException);

    const auto pauses = m_pauses.pauses();
    // A timeout of 1000 allows 100 pauses: counts 0 to 99 pause once each, and count 100 gives up
    // without pausing.
    ASSERT_EQ(pauses.size(), 100U);
    const auto total = std::accumulate(pauses.begin(), pauses.end(), 0ms);
    // 100 pauses of 10 ms with a spread of 3 ms: the mean stays within five standard errors.
    EXPECT_GT(total, 850ms);
    // The standard error of the mean is 3 / sqrt(100) = 0.3 ms, so five of them are 1.5 ms a
    // pause, or 150 ms on either side of 1000 ms over 100 pauses.
    EXPECT_LT(total, 1150ms);
    EXPECT_THAT(applicationLines(),
        ElementsAre("The session 'first' encountered a busy connection. Currently reattempted connection 0 times.",
            "The session 'first' encountered a busy connection. Currently reattempted connection 100 times.",
            "The session 'first' reached the maximum number of busy connection reattempts. Running Sessions: "
            "'first', 'second'"));
    EXPECT_EQ(m_applicationLog.messages().back().getPriority(), Poco::Message::PRIO_WARNING);
}

TEST_F(DatabaseSessionTest, aLockReleasedDuringTheWaitLetsTheStatementRun)
{
    createNotesTable();
    DatabaseSession session("first", m_path, 1000, 60);
    SqliteConnection other(m_path);
    other.execute("BEGIN EXCLUSIVE; INSERT INTO Notes VALUES('a', 'b');");
    // The hook runs inside the session's busy handler. After the third pause the other connection
    // commits, the handler lets SQLite try again, and the count sees the committed row.
    m_pauses.setOnPause([&other](std::size_t pauseCount) {
        if (pauseCount == 3) {
            other.execute("COMMIT;");
        }
    });

    int count = 0;
    session << "SELECT COUNT(*) FROM Notes;", into(count), now;

    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_pauses.pauses().size(), 3U);
}

TEST_F(DatabaseSessionTest, theHandlerWaitsATenthOfTheBusyTimeoutInCountsAndLogsEveryHundredth)
{
    DatabaseSession session("first", m_path, 1000, 60);
    for (int count = 0; count < 100; ++count) {
        // Calling the handler directly needs no locked file. A result other than 0 tells SQLite to
        // try again, while 0 makes the statement fail as busy.
        EXPECT_NE(DatabaseSession::onBusy(&session, count), 0) << count;
    }
    EXPECT_EQ(DatabaseSession::onBusy(&session, 100), 0);

    EXPECT_EQ(m_pauses.pauses().size(), 100U);
    EXPECT_THAT(applicationLines(),
        ElementsAre("The session 'first' encountered a busy connection. Currently reattempted connection 0 times.",
            "The session 'first' encountered a busy connection. Currently reattempted connection 100 times.",
            "The session 'first' reached the maximum number of busy connection reattempts. Running Sessions: "
            "'first'"));

    const DatabaseSession impatient("impatient", m_folder.filePath("other.db"), 35, 60);
    // The limit is a whole-number tenth: 35 / 10 = 3, so count 2 still pauses and count 3 gives
    // up. The cast is needed because the handler takes a pointer to non-const.
    EXPECT_NE(DatabaseSession::onBusy(const_cast<DatabaseSession*>(&impatient), 2), 0);
    EXPECT_EQ(DatabaseSession::onBusy(const_cast<DatabaseSession*>(&impatient), 3), 0);
}

TEST_F(DatabaseSessionTest, runningSessionsListsTheSessionsOfOneFileInTheOrderTheyOpened)
{
    // Held by pointer so that it can be closed while the later sessions stay open; the list must
    // then close the gap and keep its order.
    auto first = std::make_unique<DatabaseSession>("first", m_path, 1000, 60);
    const std::string uri = first->uri();
    EXPECT_EQ(DatabaseSession::runningSessions(uri), "'first'");

    const DatabaseSession second("second", m_path, 1000, 60);
    const DatabaseSession elsewhere("elsewhere", m_folder.filePath("other.db"), 1000, 60);
    const DatabaseSession third("third", m_path, 1000, 60);
    EXPECT_EQ(DatabaseSession::runningSessions(uri), "'first', 'second', 'third'");

    first.reset();
    EXPECT_EQ(DatabaseSession::runningSessions(uri), "'second', 'third'");
    EXPECT_EQ(DatabaseSession::runningSessions("sqlite:///nowhere.db"), "");
}

TEST_F(DatabaseSessionTest, aFileThatCannotBeOpenedIsAConnectionError)
{
    const std::string path = m_folder.filePath("missing-folder/test.db");
    try {
        // The connector tries to open the file again and again until the login timeout passes.
        const DatabaseSession session("ETags", path, 1000, 0);
        FAIL() << "opened";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Failed to connect to database '" + path + "' for 'ETags'.");
        EXPECT_TRUE(error.hasRootCause<Poco::Data::ConnectionFailedException>());
    }
    EXPECT_EQ(DatabaseSession::runningSessions("sqlite:///" + path), "");
}

TEST_F(DatabaseSessionTest, aSessionWhoseRegistryEntryVanishedWarnsAndStillCloses)
{
    createNotesTable();
    {
        DatabaseSession session("first", m_path, 1000, 60);
        session << "BEGIN EXCLUSIVE;", now;
        // Taking the entry away early leaves the destructor nothing to remove. It must log that
        // and go on, as the connection still holds an exclusive transaction that would block the
        // file.
        ASSERT_TRUE(internals::unregisterSession(session.uri(), "first"));
    }
    EXPECT_THAT(applicationLines(), Contains("Failed to remove finished session 'first'."));
    // The connection and its exclusive lock are gone.
    SqliteConnection other(m_path);
    EXPECT_NO_THROW(other.execute("BEGIN EXCLUSIVE; COMMIT;"));
}

// Both misuses throw without changing the lock: after the second lockStoreWrite the session still
// holds it, and one unlock is enough to free it.
TEST_F(DatabaseSessionTest, lockMisuseNamesTheSession)
{
    DatabaseSession session("first", m_path, 1000, 60);
    try {
        session.unlockStoreWrite();
        FAIL() << "unlocked";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Session 'first' is already unlocked!");
    }
    session.lockStoreWrite();
    try {
        session.lockStoreWrite();
        FAIL() << "locked twice";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Session 'first' is already locked!");
    }
    EXPECT_TRUE(session.holdsStoreWriteLock());
    session.unlockStoreWrite();
    EXPECT_FALSE(session.holdsStoreWriteLock());
}

TEST_F(DatabaseSessionTest, takingAndGivingBackTheLockCommitsAnOpenTransactionAndOpensANewOne)
{
    createNotesTable();
    DatabaseSession session("first", m_path, 1000, 60);
    SqliteConnection other(m_path);

    session.begin();
    session << "INSERT INTO Notes VALUES('a', 'one');", now;
    // Taking the lock commits the open transaction, which is why the other connection already
    // counts one row, and starts a fresh one.
    session.lockStoreWrite();
    EXPECT_EQ(other.queryInteger("SELECT COUNT(*) FROM Notes;"), 1);
    EXPECT_TRUE(session.isTransaction());

    session << "INSERT INTO Notes VALUES('b', 'two');", now;
    // The release commits the second row and leaves a new transaction open, which the last line of
    // the test ends.
    session.unlockStoreWrite();
    EXPECT_EQ(other.queryInteger("SELECT COUNT(*) FROM Notes;"), 2);
    EXPECT_TRUE(session.isTransaction());
    session.commit();
}

TEST_F(DatabaseSessionTest, sessionsOnOneFileTakeTheStoreWriteLockInTurn)
{
    DatabaseSession first("first", m_path, 1000, 60);
    DatabaseSession elsewhere("elsewhere", m_folder.filePath("other.db"), 1000, 60);
    std::mutex eventsMutex;
    std::vector<std::string> events;
    const auto record = [&](const std::string& event) {
        const std::lock_guard lock(eventsMutex);
        events.push_back(event);
    };

    first.lockStoreWrite();
    // Another file has a lock of its own.
    elsewhere.lockStoreWrite();
    elsewhere.unlockStoreWrite();

    std::thread secondThread([&] {
        DatabaseSession second("second", m_path, 1000, 60);
        record("second waits");
        second.lockStoreWrite();
        record("second holds");
    });
    // Spins until the second thread has recorded that it is about to lock. The guard lives for one
    // pass, so the mutex is free between passes and the thread can add its event.
    while (true) {
        const std::lock_guard lock(eventsMutex);
        if (!events.empty()) {
            break;
        }
    }
    // Recorded before the unlock: the other way round, the second thread could take the lock and
    // record its event first.
    record("first releases");
    first.unlockStoreWrite();
    secondThread.join();

    EXPECT_THAT(events, ElementsAre("second waits", "first releases", "second holds"));
}

TEST_F(DatabaseSessionTest, aDestroyedSessionGivesItsStoreWriteLockBack)
{
    auto first = std::make_unique<DatabaseSession>("first", m_path, 1000, 60);
    first->lockStoreWrite();
    first.reset();
    DatabaseSession second("second", m_path, 1000, 60);
    second.lockStoreWrite();
    EXPECT_TRUE(second.holdsStoreWriteLock());
}

TEST_F(DatabaseSessionTest, vacuumCompactsTheFileUnderTheStoreWriteLock)
{
    createNotesTable();
    {
        SqliteConnection other(m_path);
        // Deleted rows leave their pages in the file as free pages. 2000 texts of 200 hex digits,
        // about 400,000 bytes, make the drop in page_count plain once VACUUM has rebuilt the file.
        other.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                      "INSERT INTO Notes SELECT 'key' || i, hex(randomblob(100)) FROM n; DELETE FROM Notes;");
    }
    SqliteConnection counter(m_path);
    const auto pagesBefore = counter.queryInteger("PRAGMA page_count;");
    DatabaseSession session("first", m_path, 1000, 60);

    session.vacuum();

    EXPECT_LT(counter.queryInteger("PRAGMA page_count;"), pagesBefore);
    EXPECT_FALSE(session.holdsStoreWriteLock());
    EXPECT_THAT(databaseLines(),
        ElementsAre("Taking store write lock for session 'first'.", "Released store write lock for session 'first'."));
    EXPECT_THAT(applicationLines(), ElementsAre("Executing 'SQLite VACUUM'.", "Executing 'SQLite VACUUM'."));
}

TEST_F(DatabaseSessionTest, vacuumKeepsALockTheSessionAlreadyHolds)
{
    DatabaseSession session("first", m_path, 1000, 60);
    session.lockStoreWrite();
    session.vacuum();
    EXPECT_TRUE(session.holdsStoreWriteLock());
    // A direct lockStoreWrite writes no line to the Database log, so the empty log shows that
    // vacuum neither took nor released the lock.
    EXPECT_TRUE(databaseLines().empty());
}

} // namespace
} // namespace zel::sql_fundamentals
