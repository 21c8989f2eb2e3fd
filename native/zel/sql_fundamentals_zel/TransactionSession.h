#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/clocks/Stopwatch.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/sql_fundamentals_zel/DatabaseSession.h"

#include <QtCore/QString>

#include <string>

namespace zel::sql_fundamentals_zel {

// One read of another program's database: opens the file, holds the connection in one
// transaction while the statements run, then commits and closes. Made for one read, on the
// thread that reads.
class TransactionSession {
public:
    // A missing file gives a session without a connection, which readers skip; other opening
    // failures throw GeneralDatabaseError. The clock times the transaction and must outlive it.
    TransactionSession(QString name, const std::string& path,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    // Commits and closes; never throws.
    ~TransactionSession();
    TransactionSession(const TransactionSession&) = delete;
    TransactionSession& operator=(const TransactionSession&) = delete;

    [[nodiscard]] bool hasSession() const noexcept { return m_session.hasValue(); }
    // Throws BadOptionalAccess when the file did not exist.
    [[nodiscard]] DatabaseSession& session() { return m_session.value(); }

private:
    fundamentals::Optional<DatabaseSession> m_session;
    fundamentals::Stopwatch m_stopwatch;
};

} // namespace zel::sql_fundamentals_zel
