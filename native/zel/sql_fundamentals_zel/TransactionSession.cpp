/*
 * Keeps a session and its transaction for the lifetime of an object, or holds nothing when the
 * database file is missing. The stopwatch starts after the file is opened, so the time logged at
 * the end leaves out the opening. Destruction requests the commit before the session member closes
 * the connection.
 */
#include "zel/sql_fundamentals_zel/TransactionSession.h"

#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

#include <exception>
#include <utility>

namespace zel::sql_fundamentals_zel {
namespace {

// A missing file gives an empty result, while a file that exists but cannot be opened makes the
// DatabaseSession constructor throw.
fundamentals::Optional<DatabaseSession> openIfExists(QString name, const std::string& path)
{
    if (!file_system::fileExists(path)) {
        logging::logInformation("Vessa database file doesn't exist.");
        return {};
    }
    return DatabaseSession(std::move(name), path);
}

} // namespace

TransactionSession::TransactionSession(QString name, const std::string& path, const fundamentals::SteadyClock& clock)
    : m_session(openIfExists(std::move(name), path))
    , m_stopwatch(clock)
{
    m_stopwatch.start();
    if (m_session.hasValue()) {
        DatabaseSession& session = m_session.value();
        logging::logInformation("Starting transaction for session '{}'.", session.name());
        static_cast<void>(session.connection().transaction());
    }
}

TransactionSession::~TransactionSession()
{
    // Without a file there was no session, so there is nothing to commit.
    if (!m_session.hasValue()) {
        return;
    }
    DatabaseSession& session = m_session.value();
    try {
        logging::logDebug("Committing transaction for session '{}'.", session.name());
        static_cast<void>(session.connection().commit());
        logging::logDebug("The database session '{}' held the transaction for {} ms.", session.name(),
            m_stopwatch.elapsedMilliseconds());
    } catch (const std::exception& error) {
        logging::logError("Failed to finalise session {}. {}", session.name(), error.what());
    }
    // The session closes as the member goes.
}

} // namespace zel::sql_fundamentals_zel
