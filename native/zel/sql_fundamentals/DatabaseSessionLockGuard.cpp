/*
 * Ties a session's store write lock to a scope by preparing the release first and taking the lock
 * second.
 */
#include "zel/sql_fundamentals/DatabaseSessionLockGuard.h"

#include "zel/logging/NamedLogger.h"
#include "zel/sql_fundamentals/DatabaseSession.h"

#include <functional>
#include <utility>

namespace zel::sql_fundamentals {
namespace {

// The choice is made when this is called, before the constructor takes the lock, so a lock seen
// here was taken earlier.
std::function<void()> releaseAction(DatabaseSession& session)
{
    // Another holder's lock is not this guard's to release.
    if (session.holdsStoreWriteLock()) {
        return {};
    }
    return [&session] {
        session.unlockStoreWrite();
        logging::databaseLogger.information("Released store write lock for session '{}'.", session.name());
    };
}

} // namespace

DatabaseSessionLockGuard::DatabaseSessionLockGuard(std::string name, DatabaseSession& session)
    : m_release(std::move(name), releaseAction(session))
{
    logging::databaseLogger.information("Taking store write lock for session '{}'.", session.name());
    // m_release is complete by now, so its destructor runs even if this throws.
    session.lockStoreWrite();
}

} // namespace zel::sql_fundamentals
