#pragma once

#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <string>

namespace zel::sql_fundamentals_zel {

// A named Qt SQL connection to an existing SQLite file, opened read-only: the files read through
// this layer belong to other programs, which must find them as they left them.
//
// A connection is used only by the thread that opened it. Names are unique among the open
// connections of the process.
class DatabaseSession {
public:
    // Throws GeneralDatabaseError when the file cannot be opened (a missing file included) or
    // the name is in use by an open connection; nothing of the session remains then.
    DatabaseSession(QString name, std::string path);
    // The target takes the connection; the source is left named "moved" and closes nothing.
    DatabaseSession(DatabaseSession&& other) noexcept;
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;
    DatabaseSession& operator=(DatabaseSession&&) = delete;
    // Closes the connection; never throws.
    ~DatabaseSession();

    [[nodiscard]] const QString& name() const noexcept { return m_name; }
    [[nodiscard]] const std::string& path() const noexcept { return m_path; }
    [[nodiscard]] QSqlDatabase& connection() noexcept { return m_connection; }

private:
    QString m_name;
    std::string m_path;
    QSqlDatabase m_connection;
    bool m_movedFrom = false;
};

} // namespace zel::sql_fundamentals_zel
