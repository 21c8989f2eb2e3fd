#pragma once

#include <Poco/Data/Session.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zel::sql_fundamentals {

// A named POCO session on one SQLite file. Its busy handler waits about 10 ms at a time
// (randomised) and gives up after busyTimeout / 10 waits; while it lives it is listed in a
// process-wide registry under its URI; its store write lock serialises the process's writes to
// the file. Used by one thread at a time. Neither copyable nor movable: SQLite's busy handler
// keeps its address.
class DatabaseSession : public Poco::Data::Session {
public:
    // busyTimeout in milliseconds, loginTimeout in seconds. Throws GeneralDatabaseError when the
    // file cannot be opened or the busy handler cannot be installed.
    DatabaseSession(
        const std::string& name, const std::string& path, std::int64_t busyTimeout, std::size_t loginTimeout);
    ~DatabaseSession();

    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;
    DatabaseSession(DatabaseSession&&) = delete;
    DatabaseSession& operator=(DatabaseSession&&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return m_name; }
    [[nodiscard]] std::int64_t busyTimeout() const noexcept { return m_busyTimeout; }
    [[nodiscard]] bool holdsStoreWriteLock() const noexcept { return m_storeWriteLock.owns_lock(); }

    // Both keep an open transaction open across the change: it is committed first and begun
    // anew afterwards. Throw GeneralDatabaseError when the lock is already held (released).
    // lockStoreWrite waits while another session of the process on this file holds the lock.
    void lockStoreWrite();
    void unlockStoreWrite();

    // Compacts the file under the store write lock. SQLite refuses it inside a transaction.
    void vacuum();

    // The SQLite busy handler of every session: count is how often it already ran for the
    // current wait. Non-zero lets SQLite try again. Runs on the session's thread; never throws.
    static int onBusy(void* session, int count) noexcept;

    // The names of the sessions open on the URI in the order they were opened, each in single
    // quotes, separated by ", ".
    [[nodiscard]] static std::string runningSessions(const std::string& uri);

private:
    std::string m_name;
    std::unique_lock<std::mutex> m_storeWriteLock;
    std::int64_t m_busyTimeout;
};

namespace internals {

// The busy handler's pause for one sample of its distribution (mean 0, standard deviation 3):
// the sample truncated towards zero, plus 10 ms, never below 0.
[[nodiscard]] std::chrono::milliseconds busyPause(float sample) noexcept;

// How the busy handler and the retry loop wait: a sleep on the steady clock unless a test put
// its own function in place (an empty function restores the sleep). Any thread may call both.
using PauseFunction = std::function<void(std::chrono::milliseconds)>;
void setPauseFunction(PauseFunction function);
void pause(std::chrono::milliseconds duration);

// Removes one registry entry of this URI and name; false when there was none.
bool unregisterSession(const std::string& uri, const std::string& name);

} // namespace internals

} // namespace zel::sql_fundamentals
