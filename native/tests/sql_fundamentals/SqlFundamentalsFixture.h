/*
 * Gives the database tests a real SQLite file in a temporary folder while taking logging and
 * waiting under control. Pauses requested by the tested layer go to PauseRecorder, which notes
 * them and may call a test's hook; log lines are caught for the application and "Database"
 * loggers. Note is an Entity that runs real SQL through a session, for tests that need actual
 * rows.
 */
#pragma once

#include "zel/logging/LoggerConfiguration.h"
#include "zel/sql_fundamentals/DatabaseSession.h"
#include "zel/sql_fundamentals/DatabaseStatement.h"
#include "zel/sql_fundamentals/Entity.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/SqliteConnection.h"
#include "tests/support/common/TemporaryFolder.h"

#include <Poco/Data/Session.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zel::sql_fundamentals::test_support {

namespace keywords = Poco::Data::Keywords;

// Puts a recording function in place of the layer's sleeps for its life: nothing waits on the
// clock, and a test may act on the n-th pause (say, let another connection go).
class PauseRecorder {
public:
    PauseRecorder()
    {
        // The lambda keeps the this pointer, so the recorder must stay at one address; a second
        // recorder alive at the same time would replace the function.
        internals::setPauseFunction([this](std::chrono::milliseconds pause) {
            std::function<void(std::size_t)> onPause;
            std::size_t count = 0;
            {
                const std::lock_guard lock(m_mutex);
                m_pauses.push_back(pause);
                count = m_pauses.size();
                onPause = m_onPause;
            }
            // The hook runs from a copy after the mutex is released: it may call setOnPause or
            // pauses(), or cause another pause, and a std::mutex must not be locked again by the
            // thread that holds it.
            if (onPause) {
                onPause(count);
            }
        });
    }
    // An empty function replaces the lambda, which would otherwise point to a destroyed recorder.
    ~PauseRecorder() { internals::setPauseFunction({}); }
    PauseRecorder(const PauseRecorder&) = delete;
    PauseRecorder& operator=(const PauseRecorder&) = delete;

    // Called after each pause with the number of pauses so far.
    void setOnPause(std::function<void(std::size_t pauseCount)> onPause)
    {
        const std::lock_guard lock(m_mutex);
        m_onPause = std::move(onPause);
    }

    [[nodiscard]] std::vector<std::chrono::milliseconds> pauses() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pauses;
    }

private:
    mutable std::mutex m_mutex; // guards m_pauses and m_onPause
    std::function<void(std::size_t)> m_onPause;
    std::vector<std::chrono::milliseconds> m_pauses;
};

// A row of the table Notes, read and written with real statements.
class Note : public Entity {
public:
    Note(std::string key, std::string text)
        : m_key(std::move(key))
        , m_text(std::move(text))
    {
    }

    OperationOutcome retrieve(DatabaseSession& session) override
    {
        // The row is read into this local, so m_text stays as it was when no row is found or the
        // statement throws.
        std::string text;
        ReadStatement statement(session);
        statement << "SELECT text FROM Notes WHERE key = ?;", keywords::bind(m_key), keywords::into(text);
        // execute() returns the row count, and 0 means that no row has this key; it takes the
        // place of the now keyword used in the other statements.
        if (statement.execute() == 0) {
            return {DatabaseOperationResult::MissingEntity, "No note " + m_key};
        }
        m_text = text;
        return {DatabaseOperationResult::Retrieved, ""};
    }

    OperationOutcome store(DatabaseSession& session) const override
    {
        WriteStatement statement(session);
        statement << "INSERT OR REPLACE INTO Notes(key, text) VALUES(?, ?);", keywords::bind(m_key),
            keywords::bind(m_text), keywords::now;
        // Reported as Inserted also when an existing row with the same key was replaced.
        return {DatabaseOperationResult::Inserted, ""};
    }

    [[nodiscard]] bool exists(DatabaseSession& session) const override
    {
        int count = 0;
        ReadStatement statement(session);
        statement << "SELECT COUNT(*) FROM Notes WHERE key = ?;", keywords::bind(m_key), keywords::into(count),
            keywords::now;
        return count != 0;
    }

    [[nodiscard]] const std::string& text() const { return m_text; }

private:
    std::string m_key;
    std::string m_text;
};

inline constexpr const char* notesSchema = "CREATE TABLE Notes(key TEXT PRIMARY KEY, text TEXT NOT NULL);";

// A database file in a fresh folder, log capture of the application logger and of "Database",
// and no real sleeps.
class SqlFundamentalsTest : public ::testing::Test {
protected:
    SqlFundamentalsTest() { logging::setConfiguredLoggers({{"Database", 8}, {"Timer", 8}}); }
    ~SqlFundamentalsTest() override { logging::setConfiguredLoggers({}); }

    // The temporary connection closes at the end of the statement, so it holds no lock during the
    // test.
    void createNotesTable() { zel::test_support::SqliteConnection(m_path).execute(notesSchema); }

    [[nodiscard]] std::vector<std::string> applicationLines() const
    {
        return zel::test_support::logLines(m_applicationLog);
    }
    [[nodiscard]] std::vector<std::string> databaseLines() const { return zel::test_support::logLines(m_databaseLog); }

    // The order matters: m_path is built from m_folder, and members are destroyed in reverse, so
    // the folder outlives the captures and the recorder.
    zel::test_support::TemporaryFolder m_folder;
    std::string m_path = m_folder.filePath("test.db");
    zel::test_support::LogCapture m_applicationLog{logging::defaultLoggerName()};
    zel::test_support::LogCapture m_databaseLog{"Database"};
    PauseRecorder m_pauses;
};

} // namespace zel::sql_fundamentals::test_support
