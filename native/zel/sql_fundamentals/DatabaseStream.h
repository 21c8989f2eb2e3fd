#pragma once

#include <string>

namespace zel::sql_fundamentals {

class DatabaseSession;
class Entity;

// Runs one entity operation on a session. Stores and retrievals that fail because SQLite finds
// the file locked run again, up to 5 more times 10 ms apart; every other failure is raised at
// once. Failures leave as GeneralDatabaseError (MalformedImageError for a damaged file).
class DatabaseStream {
public:
    // Takes the session's store write lock for the store unless the session already holds it.
    static void store(DatabaseSession& session, const Entity& entity);
    static void retrieve(DatabaseSession& session, Entity& entity);
    // A database failure is logged and answers false: no retry, no lock.
    [[nodiscard]] static bool exists(DatabaseSession& session, const Entity& entity);

    explicit DatabaseStream(DatabaseSession& session) noexcept
        : m_session(session)
    {
    }

private:
    void storeStep(const Entity& entity);
    void retrieveStep(Entity& entity);

    DatabaseSession& m_session;
};

} // namespace zel::sql_fundamentals
