#pragma once

namespace zel::sql_fundamentals_zel {

class DatabaseSession;

// A statement on one session, which must outlive it. Used on the session's thread.
class DatabaseStatement {
public:
    explicit DatabaseStatement(DatabaseSession& session) noexcept
        : m_session(&session)
    {
    }
    virtual ~DatabaseStatement() = default;
    DatabaseStatement(const DatabaseStatement&) = delete;
    DatabaseStatement& operator=(const DatabaseStatement&) = delete;

protected:
    [[nodiscard]] DatabaseSession& session() const noexcept { return *m_session; }

private:
    DatabaseSession* m_session;
};

} // namespace zel::sql_fundamentals_zel
