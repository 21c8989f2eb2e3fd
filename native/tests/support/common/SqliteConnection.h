#pragma once

// A plain SQLite connection beside the program's database sessions. It plays another process on
// the same file: it prepares tables and holds the file's locks, without the program's busy
// handler, registry or store write lock. Header-only; a test that uses it links SQLite.

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zel::test_support {

class SqliteConnection {
public:
    // Opens the file, creating it when it is missing. Throws std::runtime_error.
    explicit SqliteConnection(const std::string& path)
    {
        if (sqlite3_open(path.c_str(), &m_database) != SQLITE_OK) {
            const std::string error = sqlite3_errmsg(m_database);
            sqlite3_close(m_database);
            throw std::runtime_error("Cannot open " + path + ": " + error);
        }
    }
    ~SqliteConnection() { sqlite3_close(m_database); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs one or more statements. Throws std::runtime_error with SQLite's message.
    void execute(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_database, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error == nullptr ? "unknown error" : error;
            sqlite3_free(error);
            throw std::runtime_error(message + " in: " + sql);
        }
    }

    // The first column of the first row as a number or as text (empty for no row or NULL).
    [[nodiscard]] std::int64_t queryInteger(const std::string& sql)
    {
        const std::string text = queryText(sql);
        return text.empty() ? 0 : std::stoll(text);
    }
    [[nodiscard]] std::string queryText(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(m_database)) + " in: " + sql);
        }
        std::string text;
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const unsigned char* value = sqlite3_column_text(statement, 0);
            text = value == nullptr ? "" : reinterpret_cast<const char*>(value);
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            throw std::runtime_error(std::string(sqlite3_errstr(step)) + " in: " + sql);
        }
        return text;
    }

private:
    sqlite3* m_database = nullptr;
};

} // namespace zel::test_support
