/*
 * Opens, moves and closes a named, read-only Qt SQL connection, keeping three things in step: the
 * process-wide registry, Qt's own table of connections and the handle in the object. The
 * constructor registers the name before it adds the connection, and a later failure undoes both.
 * The destructor undoes them as well, unless a move has passed that duty to another object.
 */
#include "zel/sql_fundamentals_zel/DatabaseSession.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/sql_fundamentals_zel/GeneralDatabaseError.h"
#include "zel/sql_fundamentals_zel/SessionRegistry.h"

#include <QtSql/QSqlError>

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace zel::sql_fundamentals_zel {
namespace {

const QString driverName = QStringLiteral("QSQLITE");
const QString movedName = QStringLiteral("moved");
// The files belong to other programs: never write them, never create a missing one.
const QString readOnlyOption = QStringLiteral("QSQLITE_OPEN_READONLY");

} // namespace

DatabaseSession::DatabaseSession(QString name, std::string path)
    : m_name(std::move(name))
    , m_path(std::move(path))
{
    // Turns true once the name belongs to this object. Cleaning up before that would remove the
    // entry or connection of the session that already uses the name.
    bool registered = false;
    // Leaves nothing behind: neither the registry entry nor the Qt connection.
    const auto abandon = [this, &registered]() noexcept {
        if (!registered) {
            return;
        }
        static_cast<void>(internals::unregisterSession(m_path, m_name));
        m_connection = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    };
    try {
        logging::databaseLogger.information("Opening session to '{}' called '{}'.", m_path, m_name);
        // Adding a connection under a name in use would close the other holder's connection.
        if (QSqlDatabase::contains(m_name) || !internals::registerSession(m_path, m_name)) {
            // Qt is asked first, so a name known only to Qt never enters the registry.
            throw GeneralDatabaseError(fmt::format("The connection name '{}' is already in use.", m_name));
        }
        registered = true;
        m_connection = QSqlDatabase::addDatabase(driverName, m_name);
        // The options and the file name take effect on opening, so both must be set before open is
        // called.
        m_connection.setConnectOptions(readOnlyOption);
        m_connection.setDatabaseName(QString::fromStdString(m_path));
        if (!m_connection.open()) {
            throw GeneralDatabaseError(
                fmt::format("Failed to open database located in '{}'. Received error message: '{}'", m_path,
                    m_connection.lastError().databaseText()));
        }
    } catch (const GeneralDatabaseError&) {
        // The destructor does not run for an object whose constructor throws, so the clean-up has
        // to happen here. This error already has its full message and passes on unchanged.
        abandon();
        throw;
    } catch (const std::exception& error) {
        abandon();
        throw GeneralDatabaseError(
            fmt::format("Failed to connect to database '{}' for '{}'. {}", m_path, m_name, error.what()));
    }
}

// Copying a QSqlDatabase copies a handle, so both objects refer to one connection for a while. The
// flag is handed on as well: moving from an already moved-from session gives another that closes
// nothing.
DatabaseSession::DatabaseSession(DatabaseSession&& other) noexcept
    : m_name(std::exchange(other.m_name, movedName))
    , m_path(std::move(other.m_path))
    , m_connection(other.m_connection)
    , m_movedFrom(std::exchange(other.m_movedFrom, true))
{
}

DatabaseSession::~DatabaseSession()
{
    if (!m_movedFrom) {
        logging::databaseLogger.information("Closing session to '{}' called '{}'.", m_path, m_name);
        if (!internals::unregisterSession(m_path, m_name)) {
            logging::logWarning("Failed to remove finished session '{}'.", m_name);
        }
        // An exception leaving the destructor would end the process, so it is logged instead.
        try {
            m_connection.close();
            // Qt removes a connection quietly only when no handle to it is left.
            m_connection = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
        } catch (const std::exception& error) {
            logging::logError("Error while closing connection called '{}'. {}", m_name, error.what());
        }
    }
    m_connection = QSqlDatabase();
}

} // namespace zel::sql_fundamentals_zel
