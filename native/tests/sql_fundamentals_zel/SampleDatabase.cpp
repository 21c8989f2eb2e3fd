/*
 * Creates the sample file in the constructor by running one SQL script, and closes it again before
 * a test can open it.
 */
#include "SampleDatabase.h"

#include <QtCore/QFile>

#include <sqlite3.h>

#include <stdexcept>

namespace zel::sql_fundamentals_zel::test_support {
namespace {

// The counter stops at 1000 and has to agree with SampleDatabase::rowCount. The doubled quotes are
// SQL's escape, so the stored name is O'Brien's.
constexpr const char* schema = R"sql(
CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
WITH RECURSIVE counter(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM counter WHERE id < 1000)
INSERT INTO products(id, name) SELECT id, 'product-' || id FROM counter;
INSERT INTO products(id, name) VALUES (5000, 'O''Brien''s');
)sql";

} // namespace

SampleDatabase::SampleDatabase()
    : m_path(m_folder.filePath("store.db"))
{
    sqlite3* database = nullptr;
    if (sqlite3_open(m_path.c_str(), &database) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed all
        // the same.
        sqlite3_close(database);
        throw std::runtime_error("Cannot create the sample database.");
    }
    char* error = nullptr;
    const int result = sqlite3_exec(database, schema, nullptr, nullptr, &error);
    // The text is copied before sqlite3_free releases it, and the handle is closed before the
    // throw, so a failing script leaks neither.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(database);
    if (result != SQLITE_OK) {
        throw std::runtime_error("Cannot fill the sample database: " + message);
    }
}

std::string SampleDatabase::contents() const
{
    QFile file(QString::fromStdString(m_path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot read the sample database.");
    }
    return file.readAll().toStdString();
}

} // namespace zel::sql_fundamentals_zel::test_support
