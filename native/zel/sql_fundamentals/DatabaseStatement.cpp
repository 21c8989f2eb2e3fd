/*
 * Builds a POCO statement on a session and keeps a reference, so the session must outlive it.
 */
#include "zel/sql_fundamentals/DatabaseStatement.h"

#include "zel/sql_fundamentals/DatabaseSession.h"

namespace zel::sql_fundamentals {

DatabaseStatement::DatabaseStatement(DatabaseSession& session)
    : Poco::Data::Statement(session)
    , m_session(session)
{
}

} // namespace zel::sql_fundamentals
