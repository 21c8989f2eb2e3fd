#pragma once

#include <Poco/Data/Statement.h>

namespace zel::sql_fundamentals {

class DatabaseSession;

// A POCO statement on a DatabaseSession that remembers its session. SQL text, bindings and
// extractions are added with POCO's statement syntax.
class DatabaseStatement : public Poco::Data::Statement {
public:
    explicit DatabaseStatement(DatabaseSession& session);
    virtual ~DatabaseStatement() = default;

    DatabaseStatement(const DatabaseStatement&) = delete;
    DatabaseStatement& operator=(const DatabaseStatement&) = delete;

    [[nodiscard]] DatabaseSession& session() const noexcept { return m_session; }

private:
    DatabaseSession& m_session;
};

// A statement that only reads.
class ReadStatement : public DatabaseStatement {
public:
    using DatabaseStatement::DatabaseStatement;
};

// A statement that changes the file.
class WriteStatement : public DatabaseStatement {
public:
    using DatabaseStatement::DatabaseStatement;
};

} // namespace zel::sql_fundamentals
