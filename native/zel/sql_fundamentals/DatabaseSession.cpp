/*
 * Opens SQLite files as named POCO sessions and governs how they wait for each other. The
 * constructor opens the file, lists the session under its URI and installs onBusy, which SQLite
 * then calls whenever a lock is in the way; it pauses for a random time or gives up. Between
 * sessions of this process a mutex per URI orders the writers, taken and released through
 * lockStoreWrite and unlockStoreWrite. The registry, the mutex table, the random generator and the
 * pause override are process-wide, each behind its own mutex.
 */
#include "zel/sql_fundamentals/DatabaseSession.h"

#include "zel/fundamentals/clocks/ScopeTimer.h"
#include "zel/logging/Logging.h"
#include "zel/sql_fundamentals/DatabaseSessionLockGuard.h"
#include "zel/sql_fundamentals/DatabaseStatement.h"
#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>

#include <fmt/format.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <utility>

namespace zel::sql_fundamentals {
namespace {

constexpr const char* connectorName = "SQLite";
constexpr const char* vacuumName = "SQLite VACUUM";

// The names of the open sessions by URI; equal URIs keep their order of opening.
struct SessionRegistry {
    std::mutex mutex; // guards sessions
    std::multimap<std::string, std::string> sessions;
};

SessionRegistry& sessionRegistry()
{
    // Built on first use, which the language makes thread-safe.
    static SessionRegistry registry;
    return registry;
}

void registerSession(const std::string& uri, const std::string& name)
{
    SessionRegistry& registry = sessionRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.sessions.emplace(uri, name);
}

// One mutex per database URI, kept for the life of the process.
std::mutex& storeWriteMutex(const std::string& uri)
{
    static std::mutex tableMutex; // guards mutexes
    static std::map<std::string, std::mutex> mutexes;
    const std::lock_guard lock(tableMutex);
    // The first request for a URI creates its mutex in place. Map nodes do not move and nothing
    // erases them, so the reference stays valid after tableMutex is released.
    return mutexes[uri];
}

// The busy handler's random pauses, shared by every session of the process.
struct PauseDistribution {
    std::mutex mutex; // guards generator and distribution
    std::mt19937 generator{std::random_device{}()};
    std::normal_distribution<float> distribution{0.0F, 3.0F};
};

float drawPauseSample()
{
    static PauseDistribution pauses;
    // Drawing a sample changes both the generator and the distribution, so even this needs the
    // lock.
    const std::lock_guard lock(pauses.mutex);
    return pauses.distribution(pauses.generator);
}

struct PauseOverride {
    std::mutex mutex; // guards function
    internals::PauseFunction function;
};

PauseOverride& pauseOverride()
{
    static PauseOverride override;
    return override;
}

GeneralDatabaseError connectionError(const std::string& path, const std::string& name, const Poco::Exception& cause)
{
    return {"Failed to connect to database '" + path + "' for '" + name + "'.", cause};
}

// The connector tries to open the file again every 10 ms until the login timeout has passed.
Poco::Data::Session openSession(const std::string& name, const std::string& path, std::size_t loginTimeout)
{
    static std::once_flag connectorRegistered;
    try {
        // If registration throws, the flag stays unset and the next session tries again.
        std::call_once(connectorRegistered, [] { Poco::Data::SQLite::Connector::registerConnector(); });
        return Poco::Data::Session(connectorName, path, loginTimeout);
    } catch (const Poco::Exception& error) {
        throw connectionError(path, name, error);
    }
}

} // namespace

namespace internals {

std::chrono::milliseconds busyPause(float sample) noexcept
{
    // A sample of 2.7 gives 12 ms, -3.9 gives 7 ms, and -12.5 gives -2, which becomes 0.
    const float pause = std::trunc(sample) + 10.0F;
    return std::chrono::milliseconds(pause > 0.0F ? static_cast<std::int64_t>(pause) : 0);
}

void setPauseFunction(PauseFunction function)
{
    PauseOverride& override = pauseOverride();
    const std::lock_guard lock(override.mutex);
    override.function = std::move(function);
}

void pause(std::chrono::milliseconds duration)
{
    // The function is copied out so that the mutex is free during the wait. Holding it would make
    // sessions pause one after another, and would deadlock a function that calls setPauseFunction.
    PauseFunction function;
    {
        PauseOverride& override = pauseOverride();
        const std::lock_guard lock(override.mutex);
        function = override.function;
    }
    if (function) {
        function(duration);
    } else {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
    }
}

bool unregisterSession(const std::string& uri, const std::string& name)
{
    SessionRegistry& registry = sessionRegistry();
    const std::lock_guard lock(registry.mutex);
    auto [first, last] = registry.sessions.equal_range(uri);
    // Sessions may share both URI and name; their entries are then equal, so removing the first
    // one found is enough.
    const auto found = std::find_if(first, last, [&name](const auto& entry) { return entry.second == name; });
    if (found == last) {
        return false;
    }
    registry.sessions.erase(found);
    return true;
}

} // namespace internals

DatabaseSession::DatabaseSession(
    const std::string& name, const std::string& path, std::int64_t busyTimeout, std::size_t loginTimeout)
    : Poco::Data::Session(openSession(name, path, loginTimeout))
    , m_name(name)
    , m_busyTimeout(busyTimeout)
{
    const std::string sessionUri = uri();
    // Only ties the lock to the file's mutex; lockStoreWrite acquires it later.
    m_storeWriteLock = std::unique_lock(storeWriteMutex(sessionUri), std::defer_lock);
    registerSession(sessionUri, m_name);
    // A session that fails here is never destroyed as one, so it leaves the registry here.
    try {
        sqlite3_initialize();
        const int result
            = sqlite3_busy_handler(Poco::Data::SQLite::Utility::dbHandle(*this), &DatabaseSession::onBusy, this);
        if (result != SQLITE_OK) {
            throw GeneralDatabaseError("Failed to set the SQLite busy handler. Error Code: " + std::to_string(result));
        }
    } catch (const Poco::Exception& error) {
        internals::unregisterSession(sessionUri, m_name);
        throw connectionError(path, name, error);
    } catch (...) {
        internals::unregisterSession(sessionUri, m_name);
        throw;
    }
}

DatabaseSession::~DatabaseSession()
{
    // Asking for the URI can throw, and an exception leaving a destructor would end the program.
    try {
        if (!internals::unregisterSession(uri(), m_name)) {
            logging::logWarning("Failed to remove finished session '{}'.", m_name);
        }
    } catch (const std::exception& error) {
        logging::logError("{}", error.what());
    }
    if (m_storeWriteLock.owns_lock()) {
        m_storeWriteLock.unlock();
    }
}

void DatabaseSession::lockStoreWrite()
{
    if (m_storeWriteLock.owns_lock()) {
        throw GeneralDatabaseError(fmt::format("Session '{}' is already locked!", m_name));
    }
    const bool inTransaction = isTransaction();
    // Committing before the wait gives up the transaction's SQLite locks. Otherwise the session
    // holding the mutex could be blocked by this transaction while this one waits for the mutex.
    // Another session may write between the commit and the new begin, so values read earlier must
    // be read again.
    if (inTransaction) {
        commit();
    }
    m_storeWriteLock.lock();
    if (inTransaction) {
        begin();
    }
}

void DatabaseSession::unlockStoreWrite()
{
    if (!m_storeWriteLock.owns_lock()) {
        throw GeneralDatabaseError(fmt::format("Session '{}' is already unlocked!", m_name));
    }
    const bool inTransaction = isTransaction();
    // The commit comes while the mutex is still held, so the writes are in the file before another
    // session gets its turn. If it throws, the lock stays held.
    if (inTransaction) {
        commit();
    }
    m_storeWriteLock.unlock();
    if (inTransaction) {
        begin();
    }
}

void DatabaseSession::vacuum()
{
    // Taken only when the caller does not hold the lock already, since a second lockStoreWrite
    // throws. A lock the caller holds is still held afterwards.
    std::optional<DatabaseSessionLockGuard> guard;
    if (!holdsStoreWriteLock()) {
        guard.emplace(vacuumName, *this);
    }
    const fundamentals::ScopeTimer timer(vacuumName);
    WriteStatement statement(*this);
    // The now keyword runs the statement at once.
    statement << "VACUUM", Poco::Data::Keywords::now;
}

int DatabaseSession::onBusy(void* session, int count) noexcept
{
    try {
        const auto& self = *static_cast<const DatabaseSession*>(session);
        const std::chrono::milliseconds pause = internals::busyPause(drawPauseSample());
        // The count starts at 0, so this logs on the first call and then about once a second, at
        // 100 pauses of some 10 ms.
        if (count % 100 == 0) {
            logging::logDebug(
                "The session '{}' encountered a busy connection. Currently reattempted connection {} times.",
                self.m_name, count);
        }
        // With a busyTimeout of 5000, counts 0 to 499 pause, about 5 seconds in all, and count 500
        // gives up. A timeout below 10 divides to 0 and gives up on the first call.
        if (count < self.m_busyTimeout / 10) {
            internals::pause(pause);
            return 1;
        }
        logging::logWarning(
            "The session '{}' reached the maximum number of busy connection reattempts. Running Sessions: {}",
            self.m_name, runningSessions(self.uri()));
    } catch (...) {
        // Inside SQLite nothing may be thrown; giving up fails the statement as busy.
    }
    return 0;
}

std::string DatabaseSession::runningSessions(const std::string& uri)
{
    std::multimap<std::string, std::string> sessions;
    {
        SessionRegistry& registry = sessionRegistry();
        const std::lock_guard lock(registry.mutex);
        // Works on a copy, so other sessions can open and close while the text is built.
        sessions = registry.sessions;
    }
    std::string names;
    auto [first, last] = sessions.equal_range(uri);
    for (auto entry = first; entry != last; ++entry) {
        // Sessions A and B give 'A', 'B'; a URI without sessions gives an empty text.
        names += (names.empty() ? "'" : ", '") + entry->second + "'";
    }
    return names;
}

} // namespace zel::sql_fundamentals
