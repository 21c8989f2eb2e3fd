/*
 * Follows a read-only SQLite session on a real file through opening, name registration, moving and
 * closing, and the timed transaction built on top of it. The tests that check closing keep their
 * sessions in an inner scope, because the log lines and the release of the connection name come
 * from destructors. Sessions are registered per database path, while their names are also Qt
 * connection names, so a name can be in use only once. The fixture ends each test by checking that
 * no Qt connection is left.
 */
#include "zel/sql_fundamentals_zel/DatabaseSession.h"

#include "zel/fundamentals/optional/BadOptionalAccess.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/sql_fundamentals_zel/GeneralDatabaseError.h"
#include "zel/sql_fundamentals_zel/ReadStatement.h"
#include "zel/sql_fundamentals_zel/SessionRegistry.h"
#include "zel/sql_fundamentals_zel/TransactionSession.h"

#include "SampleDatabase.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"

#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlRecord>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zel::sql_fundamentals_zel {
namespace {

using namespace std::chrono_literals;
using internals::registeredSessions;
using test_support::SampleDatabase;
using zel::test_support::LogCapture;

// The "Database" logger is configured for each test because the opening and closing lines are
// captured from it. The destructor clears the configuration again so that it does not carry over
// to later tests.
class DatabaseSessionTest : public ::testing::Test {
protected:
    DatabaseSessionTest() { logging::setConfiguredLoggers({{"Database", 8}}); }
    ~DatabaseSessionTest() override
    {
        logging::setConfiguredLoggers({});
        // Sessions local to a test body are destroyed before the fixture, so a name still listed
        // here belongs to a connection that was not removed.
        EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty()) << "A test left a connection open.";
    }

    // The number of products the session reads.
    static int countProducts(DatabaseSession& session)
    {
        // The statement ends with this function, before the caller's session can close. Qt
        // complains when a connection is removed while a query still uses it.
        ReadStatement statement(session);
        statement.execute("SELECT COUNT(*) AS total FROM products");
        return statement.model().record(0).value(QStringLiteral("total")).toInt();
    }

    SampleDatabase database;
};

TEST_F(DatabaseSessionTest, aMissingFileGivesATransactionWithoutAConnection)
{
    // The sample only writes "store.db" to this folder, so this path is sure to be missing.
    const std::string path = database.folder().filePath("missing.db");
    LogCapture log(logging::defaultLoggerName());
    {
        TransactionSession transaction(QStringLiteral("reader"), path);
        // For a transaction a missing file is no error at construction; only asking for the
        // session throws. Callers therefore check hasSession() first.
        EXPECT_FALSE(transaction.hasSession());
        EXPECT_THROW(static_cast<void>(transaction.session()), fundamentals::BadOptionalAccess);
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("reader")));
    }
    ASSERT_EQ(log.texts().size(), 1U);
    EXPECT_TRUE(log.texts()[0].ends_with("Vessa database file doesn't exist."));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

TEST_F(DatabaseSessionTest, aFileThatCannotBeOpenedLeavesNothingBehindAndIsNotCreated)
{
    const std::string path = database.folder().filePath("missing.db");
    try {
        // Opened directly, without a transaction around it, a session turns the missing file into
        // an exception.
        DatabaseSession session(QStringLiteral("reader"), path);
        FAIL() << "A missing file was opened.";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(),
            "Failed to open database located in '" + path
                + "'. Received error message: 'unable to open database file'");
    }
    // SQLite by default creates a file that is missing, so this guards the way the connection is
    // opened.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("reader")));
    EXPECT_TRUE(registeredSessions(path).empty());
    // The name is free again.
    DatabaseSession session(QStringLiteral("reader"), database.path());
    // The sample holds 1000 numbered rows and the row 5000, so the count is 1001.
    EXPECT_EQ(countProducts(session), SampleDatabase::rowCount + 1);
}

TEST_F(DatabaseSessionTest, sessionsOnOneFileHaveTheirOwnConnectionsAndNames)
{
    LogCapture databaseLog("Database");
    {
        DatabaseSession first(QStringLiteral("first"), database.path());
        DatabaseSession second(QStringLiteral("second"), database.path());
        EXPECT_EQ(registeredSessions(database.path()), (std::vector<QString>{"first", "second"}));
        EXPECT_EQ(countProducts(first), SampleDatabase::rowCount + 1);
        EXPECT_EQ(countProducts(second), SampleDatabase::rowCount + 1);

        // A name in use is refused, and the session that holds it keeps working.
        EXPECT_THROW(DatabaseSession(QStringLiteral("first"), database.path()), GeneralDatabaseError);
        EXPECT_EQ(countProducts(first), SampleDatabase::rowCount + 1);
        EXPECT_EQ(registeredSessions(database.path()), (std::vector<QString>{"first", "second"}));
    }
    EXPECT_TRUE(registeredSessions(database.path()).empty());

    const std::string opened = "Opening session to '" + database.path() + "' called 'first'.";
    const std::string closed = "Closing session to '" + database.path() + "' called 'first'.";
    const auto lines = databaseLog.texts();
    // The refused third session logs its opening before it fails, which makes two openings of
    // 'first'. Its constructor throws, so its destructor never runs and only the real 'first' logs
    // a closing.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.ends_with(opened); }), 2);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.ends_with(closed); }), 1);
}

TEST_F(DatabaseSessionTest, aMovedFromSessionLeavesTheConnectionToItsTarget)
{
    LogCapture databaseLog("Database");
    LogCapture log(logging::defaultLoggerName());
    {
        DatabaseSession source(QStringLiteral("reader"), database.path());
        {
            // The target sits in a scope of its own so that it closes the connection while the
            // source is still alive. The checks after that scope show that ownership really went
            // over, and the source is destroyed only after them.
            DatabaseSession target(std::move(source));
            EXPECT_EQ(source.name(), QStringLiteral("moved"));
            EXPECT_EQ(target.name(), QStringLiteral("reader"));
            EXPECT_EQ(countProducts(target), SampleDatabase::rowCount + 1);
        }
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("reader")));
        EXPECT_TRUE(registeredSessions(database.path()).empty());
    }
    // One opening and one closing: the moved-from session closed nothing.
    const auto lines = databaseLog.texts();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[0].ends_with("called 'reader'.") && lines[0].find("Opening") != std::string::npos);
    EXPECT_TRUE(lines[1].ends_with("called 'reader'.") && lines[1].find("Closing") != std::string::npos);
    // A source that still tried to remove its registration would leave a warning here, as the next
    // test shows.
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(DatabaseSessionTest, aSessionWhoseEntryVanishedWarnsAndStillCloses)
{
    LogCapture log(logging::defaultLoggerName());
    {
        DatabaseSession session(QStringLiteral("reader"), database.path());
        // Removing the entry behind the session's back leaves its destructor with nothing to
        // unregister.
        ASSERT_TRUE(internals::unregisterSession(database.path(), QStringLiteral("reader")));
    }
    ASSERT_EQ(log.texts().size(), 1U);
    EXPECT_TRUE(log.texts()[0].ends_with("Failed to remove finished session 'reader'."));
    EXPECT_EQ(log.messages()[0].getPriority(), Poco::Message::PRIO_WARNING);
    // The failed removal must not cut the closing short, or the name would stay taken in Qt.
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("reader")));
}

TEST_F(DatabaseSessionTest, aTransactionHoldsTheConnectionForOneReadAndLogsItsTime)
{
    // The clock is passed in so that the logged time is exactly the 250 ms advanced below, however
    // long the query takes.
    zel::test_support::FakeSteadyClock clock;
    LogCapture log(logging::defaultLoggerName());
    {
        TransactionSession transaction(QStringLiteral("reader"), database.path(), clock);
        ASSERT_TRUE(transaction.hasSession());
        EXPECT_EQ(registeredSessions(database.path()), std::vector<QString>{"reader"});
        EXPECT_EQ(countProducts(transaction.session()), SampleDatabase::rowCount + 1);
        clock.advance(250ms);
    }
    // These are the start, the commit and the time held. The session's own opening and closing
    // lines go to the "Database" logger and are not counted here.
    EXPECT_EQ(log.texts().size(), 3U);
    EXPECT_TRUE(log.contains("Starting transaction for session 'reader'."));
    EXPECT_TRUE(log.contains("Committing transaction for session 'reader'."));
    EXPECT_TRUE(log.contains("The database session 'reader' held the transaction for 250 ms."));
    EXPECT_TRUE(registeredSessions(database.path()).empty());
}

TEST_F(DatabaseSessionTest, aReadLeavesTheDatabaseFileAsItWas)
{
    const std::string before = database.contents();
    // The time is compared as well as the bytes, because a write that put the same bytes back
    // would show only in the time.
    const auto modified = std::filesystem::last_write_time(database.path());
    {
        TransactionSession transaction(QStringLiteral("reader"), database.path());
        // Both statements are declared after the transaction and so are destroyed before it, while
        // its session is still open.
        ReadStatement read(transaction.session());
        read.execute("SELECT id, name FROM products ORDER BY id");
        EXPECT_EQ(read.model().rowCount(), SampleDatabase::rowCount + 1);

        // Even a statement that tries to write cannot: the connection is read-only.
        ReadStatement write(transaction.session());
        try {
            write.execute("DELETE FROM products");
            FAIL() << "The read-only connection wrote.";
        } catch (const InternalDatabaseError& error) {
            EXPECT_EQ(error.message(), "attempt to write a readonly database");
        }
    }
    EXPECT_EQ(database.contents(), before);
    EXPECT_EQ(std::filesystem::last_write_time(database.path()), modified);
    // SQLite keeps its rollback journal, write-ahead log and shared memory index under these
    // suffixes next to the database. None may be left behind by a read.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(database.path() + suffix)) << suffix;
    }
}

} // namespace
} // namespace zel::sql_fundamentals_zel
