/*
 * Runs SQL through a statement on an open session and checks the rows, the bound values and the
 * error texts. A statement can be executed again and again; its model then shows the latest
 * result. Errors from SQLite arrive as InternalDatabaseError with the driver's text.
 */
#include "zel/sql_fundamentals_zel/ReadStatement.h"

#include "zel/sql_fundamentals_zel/DatabaseSession.h"
#include "zel/sql_fundamentals_zel/GeneralDatabaseError.h"

#include "SampleDatabase.h"

#include <QtSql/QSqlRecord>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::sql_fundamentals_zel {
namespace {

using test_support::SampleDatabase;

class ReadStatementTest : public ::testing::Test {
protected:
    // The order of these members matters: the session needs the file's path and the statement
    // needs the session. Destruction runs the other way, so the statement goes first and the file
    // last.
    SampleDatabase database;
    DatabaseSession session{QStringLiteral("reader"), database.path()};
    ReadStatement statement{session};
};

TEST_F(ReadStatementTest, loadsEveryRowAlsoBeyondOneFetch)
{
    statement.execute("SELECT id, name FROM products WHERE id <= 1000 ORDER BY id");
    const QSqlQueryModel& model = statement.model();
    // The driver hands rows over in batches of a few hundred.
    ASSERT_EQ(model.rowCount(), SampleDatabase::rowCount);
    EXPECT_FALSE(model.canFetchMore());
    // Rows count from 0 and ids from 1, so row 255 holds id 256 and "product-256". The two middle
    // rows are neighbours around a likely end of a batch.
    for (const int row : {0, 255, 256, 999}) {
        const QSqlRecord record = model.record(row);
        EXPECT_EQ(record.value(QStringLiteral("id")).toInt(), row + 1);
        EXPECT_EQ(record.value(QStringLiteral("name")).toString(), QStringLiteral("product-%1").arg(row + 1));
    }
}

TEST_F(ReadStatementTest, aMissingTableRaisesTheDriversText)
{
    try {
        statement.execute("SELECT id FROM installed_products");
        FAIL() << "A missing table was read.";
    } catch (const InternalDatabaseError& error) {
        EXPECT_EQ(error.message(), "no such table: installed_products");
    }
}

TEST_F(ReadStatementTest, valuesAreBoundNeverSpliced)
{
    statement.execute("SELECT id FROM products WHERE name = ?", {QStringLiteral("O'Brien's")});
    ASSERT_EQ(statement.model().rowCount(), 1);
    EXPECT_EQ(statement.model().record(0).value(QStringLiteral("id")).toInt(), 5000);

    statement.execute("SELECT id FROM products WHERE name = ?", {QStringLiteral("x' OR '1'='1")});
    // Spliced into the text, this value would make the condition name = 'x' OR '1'='1' and return
    // all 1001 rows.
    EXPECT_EQ(statement.model().rowCount(), 0);

    statement.execute("SELECT id FROM products WHERE id BETWEEN ? AND ? ORDER BY id", {10, 12});
    // BETWEEN includes both ends, which gives the ids 10, 11 and 12.
    EXPECT_EQ(statement.model().rowCount(), 3);
}

TEST_F(ReadStatementTest, aStatementWithoutResultRowsReturns)
{
    // Temporary tables live in memory, which a read-only connection may write.
    statement.execute("CREATE TEMP TABLE scratch(id INTEGER)");
    EXPECT_EQ(statement.model().rowCount(), 0);
    statement.execute("SELECT COUNT(*) FROM scratch");
    // COUNT(*) gives one row even for an empty table, so record(0) exists.
    EXPECT_EQ(statement.model().record(0).value(0).toInt(), 0);
}

TEST_F(ReadStatementTest, aWrongNumberOfValuesIsAnErrorWithAText)
{
    try {
        statement.execute("SELECT id FROM products WHERE id = ? OR id = ?", {1});
        FAIL() << "A placeholder was left without a value.";
    } catch (const InternalDatabaseError& error) {
        EXPECT_FALSE(error.message().empty());
    }
}

} // namespace
} // namespace zel::sql_fundamentals_zel
