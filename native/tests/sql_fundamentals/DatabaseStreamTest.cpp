/*
 * Drives DatabaseStream with scripted entities, which return or throw what a test needs, and with
 * real Note rows. Storing takes the session's write lock unless the session already holds it, runs
 * the entity, and reports an insert, update or removal through onModified; retrieving runs without
 * taking that lock. A locked file is retried up to five times, other database errors are raised
 * after one run, and exists turns an error into a log line and false.
 */
#include "zel/sql_fundamentals/DatabaseStream.h"

#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include "tests/sql_fundamentals/SqlFundamentalsFixture.h"

#include <Poco/Data/SQLite/SQLiteException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zel::sql_fundamentals {
namespace {

using namespace std::chrono_literals;
using test_support::Note;
using test_support::SqlFundamentalsTest;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using zel::test_support::SqliteConnection;

using Step = std::function<OperationOutcome()>;

// Builds a step that throws the exception the connector raises for a locked file, the one failure
// these tests expect to be retried.
Step lockedFile()
{
    return []() -> OperationOutcome { throw Poco::Data::SQLite::DBLockedException("database is locked"); };
}

Step answer(DatabaseOperationResult result, std::string message = "")
{
    return [result, message] { return OperationOutcome{result, message}; };
}

// Each call of an operation takes the next step of the script; the last step repeats.
class ScriptedEntity : public Entity {
public:
    explicit ScriptedEntity(std::vector<Step> steps)
        : m_steps(std::move(steps))
    {
    }

    OperationOutcome store(DatabaseSession& session) const override
    {
        // The lock state is noted before the step runs, so a step that throws still leaves its
        // record.
        m_lockHeldInStore.push_back(session.holdsStoreWriteLock());
        return next();
    }
    OperationOutcome retrieve(DatabaseSession& session) override
    {
        m_lockHeldInStore.push_back(session.holdsStoreWriteLock());
        return next();
    }
    void onModified() const override { ++m_modifiedCount; }

    [[nodiscard]] std::size_t calls() const { return m_calls; }
    [[nodiscard]] int modifiedCount() const { return m_modifiedCount; }
    [[nodiscard]] const std::vector<bool>& lockHeld() const { return m_lockHeldInStore; }

private:
    OperationOutcome next() const
    {
        // The index stops at the last step: with three steps, calls 0 to 4 run steps 0, 1, 2, 2,
        // 2. The script must hold at least one step, as size() - 1 of an empty one wraps to the
        // largest value and the index is then out of range.
        const Step& step = m_steps[std::min(m_calls, m_steps.size() - 1)];
        ++m_calls;
        return step();
    }

    std::vector<Step> m_steps;
    // Mutable because store and onModified are const in the Entity interface, yet their calls have
    // to be counted.
    mutable std::size_t m_calls = 0;
    mutable int m_modifiedCount = 0;
    mutable std::vector<bool> m_lockHeldInStore;
};

class DatabaseStreamTest : public SqlFundamentalsTest {
protected:
    // The retry loop's warnings.
    [[nodiscard]] std::vector<std::string> retryLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : applicationLines()) {
            // Other lines of the same log, such as the busy handler's, which begin with "The
            // session", are left out.
            if (line.starts_with("The function '")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // As a member of the derived class the session opens after the fixture's folder, log captures
    // and pause recorder exist, and closes before they go.
    DatabaseSession m_session{"first", m_path, 1000, 60};
};

TEST_F(DatabaseStreamTest, aStoreThatAlwaysFindsTheFileLockedRunsSixTimesThenRaises)
{
    ScriptedEntity entity({lockedFile()});
    try {
        DatabaseStream::store(m_session, entity);
        FAIL() << "stored";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Unexpected DB error while storing " + entityTypeName(entity) + ".");
        EXPECT_TRUE(error.hasRootCause<Poco::Data::SQLite::DBLockedException>());
    }

    // One first run and five retries make six runs. Each run logs its failure with the retries
    // done so far, 0/5 to 5/5.
    EXPECT_EQ(entity.calls(), 6U);
    const auto lines = retryLines();
    ASSERT_EQ(lines.size(), 6U);
    for (std::size_t attempt = 0; attempt < lines.size(); ++attempt) {
        EXPECT_THAT(lines[attempt],
            StartsWith("The function 'DatabaseStream::store first' invocation failed. It has retried "
                + std::to_string(attempt) + "/5 times. Error Message: Unexpected DB error while storing "));
    }
    // The pauses lie between runs, so six runs have five, and none follows the last failure.
    EXPECT_THAT(m_pauses.pauses(), ElementsAre(10ms, 10ms, 10ms, 10ms, 10ms));
    EXPECT_THAT(entity.lockHeld(), Each(true));
    EXPECT_FALSE(m_session.holdsStoreWriteLock());
}

TEST_F(DatabaseStreamTest, aStoreThatSucceedsOnTheThirdRunLogsTwoRetries)
{
    ScriptedEntity entity({lockedFile(), lockedFile(), answer(DatabaseOperationResult::Inserted)});
    DatabaseStream::store(m_session, entity);

    EXPECT_EQ(entity.calls(), 3U);
    EXPECT_EQ(entity.modifiedCount(), 1);
    const auto lines = retryLines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_THAT(
        lines[0], StartsWith("The function 'DatabaseStream::store first' invocation failed. It has retried 0/5"));
    EXPECT_THAT(
        lines[1], StartsWith("The function 'DatabaseStream::store first' invocation failed. It has retried 1/5"));
}

TEST_F(DatabaseStreamTest, aFailedOutcomeIsRaisedAfterOneRunWithTheNonRetryWarning)
{
    // A result that does not count as successful is raised with the entity's own message and,
    // unlike a locked file, is not run again.
    ScriptedEntity entity({answer(DatabaseOperationResult::InvalidData, "Cannot store an empty tag for x.")});
    try {
        DatabaseStream::store(m_session, entity);
        FAIL() << "stored";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Cannot store an empty tag for x.");
    }
    EXPECT_EQ(entity.calls(), 1U);
    const auto lines = retryLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines[0],
        StartsWith("The function 'DatabaseStream::store first' invocation failed with a non-retry error. Will not "
                   "retry. Error Message: Cannot store an empty tag for x."));
    EXPECT_TRUE(m_pauses.pauses().empty());
}

// The failed results are absent because store throws for them. The entity is new for each case, so
// its count starts at 0.
TEST_F(DatabaseStreamTest, onlyInsertsUpdatesAndRemovalsCountAsModifications)
{
    const std::vector<std::pair<DatabaseOperationResult, int>> cases = {
        {DatabaseOperationResult::None, 0},
        {DatabaseOperationResult::AlreadyUpToDate, 0},
        {DatabaseOperationResult::Inserted, 1},
        {DatabaseOperationResult::Updated, 1},
        {DatabaseOperationResult::Removed, 1},
        {DatabaseOperationResult::Retrieved, 0},
    };
    for (const auto& [result, modifications] : cases) {
        ScriptedEntity entity({answer(result)});
        DatabaseStream::store(m_session, entity);
        EXPECT_EQ(entity.modifiedCount(), modifications) << +fundamentals::toUnderlying(result);
    }
}

TEST_F(DatabaseStreamTest, aStoreOnASessionThatHoldsItsLockNeitherTakesNorReleasesIt)
{
    m_session.lockStoreWrite();
    ScriptedEntity entity({answer(DatabaseOperationResult::Updated)});
    DatabaseStream::store(m_session, entity);

    EXPECT_THAT(entity.lockHeld(), ElementsAre(true));
    EXPECT_TRUE(m_session.holdsStoreWriteLock());
    // Locking the session directly logs nothing here, so a line would mean that store took or
    // released the lock itself.
    EXPECT_TRUE(databaseLines().empty());
}

TEST_F(DatabaseStreamTest, anExceptionOutsideTheDatabaseErrorsPassesUnchanged)
{
    ScriptedEntity entity({[]() -> OperationOutcome { throw std::runtime_error("out of paper"); }});
    // A plain standard exception passes through without wrapping, warning or retry, but the lock
    // must still be released on the way out.
    EXPECT_THROW(DatabaseStream::store(m_session, entity), std::runtime_error);
    EXPECT_EQ(entity.calls(), 1U);
    EXPECT_TRUE(retryLines().empty());
    EXPECT_FALSE(m_session.holdsStoreWriteLock());
}

TEST_F(DatabaseStreamTest, anSqlErrorIsWrappedAndNotRetried)
{
    // The Notes table was not created, so the statement itself fails. The error is wrapped with
    // its cause kept, and the single retry line is the non-retry warning.
    const Note note("a", "hello");
    try {
        DatabaseStream::store(m_session, note);
        FAIL() << "stored without a table";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Unexpected DB error while storing zel::sql_fundamentals::test_support::Note.");
        EXPECT_NE(error.rootException().find("no such table: Notes"), std::string::npos) << error.rootException();
    }
    EXPECT_EQ(retryLines().size(), 1U);
    EXPECT_FALSE(m_session.holdsStoreWriteLock());
}

TEST_F(DatabaseStreamTest, storedRowsAreRetrievedAndAMissingRowIsAnError)
{
    createNotesTable();
    DatabaseStream::store(m_session, Note("a", "hello"));
    Note read("a", "");
    DatabaseStream::retrieve(m_session, read);
    EXPECT_EQ(read.text(), "hello");

    Note missing("b", "unchanged");
    try {
        DatabaseStream::retrieve(m_session, missing);
        FAIL() << "retrieved";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "No note b");
    }
    // Note assigns its text only after a row was found, so a failed retrieval leaves the object as
    // it was.
    EXPECT_EQ(missing.text(), "unchanged");
    EXPECT_THAT(retryLines(),
        ElementsAre(StartsWith("The function 'DatabaseStream::retrieve first' invocation failed with a non-retry")));
}

TEST_F(DatabaseStreamTest, aRetrievalIsRetriedWithoutTakingTheLock)
{
    ScriptedEntity entity({lockedFile(), answer(DatabaseOperationResult::Retrieved)});
    DatabaseStream::retrieve(m_session, entity);
    EXPECT_THAT(entity.lockHeld(), ElementsAre(false, false));
    EXPECT_THAT(retryLines(),
        ElementsAre(StartsWith("The function 'DatabaseStream::retrieve first' invocation failed. It has retried 0/5 "
                               "times. Error Message: Unexpected DB error while retrieving ")));
}

TEST_F(DatabaseStreamTest, aFileHeldByAnotherConnectionExhaustsTheBusyHandlerAndTheRetries)
{
    createNotesTable();
    SqliteConnection other(m_path);
    other.execute("BEGIN EXCLUSIVE;");

    EXPECT_THROW(DatabaseStream::store(m_session, Note("a", "hello")), GeneralDatabaseError);

    EXPECT_EQ(retryLines().size(), 6U);
    // Each of the six runs uses up the busy handler's 100 pauses, and five retry pauses lie
    // between the runs: 600 + 5 = 605.
    EXPECT_EQ(m_pauses.pauses().size(), 6U * 100U + 5U);
    EXPECT_FALSE(m_session.holdsStoreWriteLock());
    other.execute("COMMIT;");
    EXPECT_EQ(other.queryInteger("SELECT COUNT(*) FROM Notes;"), 0);
}

TEST_F(DatabaseStreamTest, existsAnswersFalseAndLogsWhenTheStatementFails)
{
    // The table does not exist yet. False can therefore mean a failed statement as well as an
    // absent row, and the log is what tells them apart.
    EXPECT_FALSE(DatabaseStream::exists(m_session, Note("a", "")));
    const auto lines = applicationLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines[0],
        StartsWith("Unexpected DB error while testing for existence of 'zel::sql_fundamentals::test_support::Note'. "
                   "Exception: "));
    EXPECT_EQ(m_applicationLog.messages()[0].getPriority(), Poco::Message::PRIO_ERROR);

    createNotesTable();
    DatabaseStream::store(m_session, Note("a", "hello"));
    EXPECT_TRUE(DatabaseStream::exists(m_session, Note("a", "")));
    EXPECT_FALSE(DatabaseStream::exists(m_session, Note("b", "")));
}

// A file whose pages after the header are overwritten: SQLite reads it as damaged.
void damageEverythingAfterTheFirstPage(const std::string& path)
{
    const auto size = std::filesystem::file_size(path);
    // Opening for reading as well keeps the content; std::ios::out alone would truncate the file
    // to nothing.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The first page, with the header and the schema, stays whole so that the file still opens and
    // the table is found. The offset assumes 4096-byte pages, and the file must be longer than
    // that, or size - 4096 wraps round.
    file.seekp(4096);
    const std::string junk(size - 4096, '\xff');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

TEST_F(DatabaseStreamTest, aDamagedFileIsAMalformedImage)
{
    {
        SqliteConnection other(m_path);
        other.execute(test_support::notesSchema);
        other.execute("INSERT INTO Notes VALUES('a', 'hello');");
    }
    damageEverythingAfterTheFirstPage(m_path);

    EXPECT_FALSE(DatabaseStream::exists(m_session, Note("a", "")));
    const auto lines = applicationLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines[0],
        StartsWith("Malformed DB error while testing for existence of 'zel::sql_fundamentals::test_support::Note'."));

    // The damage that exists merely logs is thrown by store and retrieve as a type of its own, so
    // a caller can tell it from other database errors.
    try {
        DatabaseStream::store(m_session, Note("a", "again"));
        FAIL() << "stored";
    } catch (const MalformedImageError& error) {
        EXPECT_EQ(error.message(), "Malformed DB error while storing zel::sql_fundamentals::test_support::Note.");
    }
    Note read("a", "");
    EXPECT_THROW(DatabaseStream::retrieve(m_session, read), MalformedImageError);
}

// The text decides, not the type: a plain Poco::Exception that contains it counts, whatever stands
// around it, as with the trailing (11).
TEST(IsMalformedImage, looksForTheDamagedImageTextInTheException)
{
    EXPECT_TRUE(isMalformedImage(Poco::Data::SQLite::CorruptImageException("database disk image is malformed")));
    EXPECT_TRUE(isMalformedImage(Poco::Exception("The database disk image is malformed (11)")));
    EXPECT_FALSE(isMalformedImage(Poco::Data::SQLite::CorruptImageException("")));
    EXPECT_FALSE(isMalformedImage(Poco::Data::SQLite::DBLockedException("database is locked")));
}

// Implements nothing.
class Blank : public Entity { };

TEST_F(DatabaseStreamTest, entityOperationsNotImplementedNameTheEntityType)
{
    Blank blank;
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { static_cast<void>(blank.retrieve(m_session)); }, "retrieve"},
        {[&] { static_cast<void>(blank.store(m_session)); }, "store"},
        {[&] { static_cast<void>(blank.remove(m_session)); }, "remove"},
        {[&] { static_cast<void>(blank.exists(m_session)); }, "exists"},
    };
    for (const auto& [operation, name] : cases) {
        try {
            operation();
            FAIL() << name;
        } catch (const std::logic_error& error) {
            // The message holds the readable type name, including the unnamed namespace Blank
            // lives in. The right side is a std::string, so the texts are compared, not pointers.
            EXPECT_EQ(error.what(),
                "Entity 'zel::sql_fundamentals::(anonymous namespace)::Blank' does not implement " + name + ".");
        }
    }
    // Unlike the four operations above, onModified has a default that may be called.
    EXPECT_NO_THROW(blank.onModified());
}

} // namespace
} // namespace zel::sql_fundamentals
