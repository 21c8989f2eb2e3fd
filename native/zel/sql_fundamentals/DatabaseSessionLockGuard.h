#pragma once

#include "zel/fundamentals/NamedDeferredAction.h"

#include <string>

namespace zel::sql_fundamentals {

class DatabaseSession;

// Takes the session's store write lock for its scope and releases it at the end, also when the
// scope is left by an exception. A failure to release is logged, never thrown.
class DatabaseSessionLockGuard {
public:
    // Throws what lockStoreWrite throws; what it took by then is released at once. A session
    // that already holds its lock keeps it: the guard then throws and releases nothing.
    DatabaseSessionLockGuard(std::string name, DatabaseSession& session);

    DatabaseSessionLockGuard(const DatabaseSessionLockGuard&) = delete;
    DatabaseSessionLockGuard& operator=(const DatabaseSessionLockGuard&) = delete;
    DatabaseSessionLockGuard(DatabaseSessionLockGuard&&) = delete;
    DatabaseSessionLockGuard& operator=(DatabaseSessionLockGuard&&) = delete;

private:
    fundamentals::NamedDeferredAction m_release;
};

} // namespace zel::sql_fundamentals
